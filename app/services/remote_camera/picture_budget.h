// The memory the phone-camera link may spend on pictures at once, over every connection:
// picture messages being received or waiting, and pictures being inflated or handed on. A
// picture that does not fit is dropped, so hostile senders cannot grow the studio's memory.
// Safe to use from any thread.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

class PictureBudget {
public:
    explicit PictureBudget(qint64 limitBytes) : limit_(limitBytes) {}

    // Takes `bytes` when they fit under the limit; false (nothing taken) otherwise.
    bool tryTake(qint64 bytes);
    void give(qint64 bytes) { used_.fetch_sub(bytes); }
    qint64 inUse() const { return used_.load(); }
    qint64 limit() const { return limit_; }

private:
    const qint64 limit_;
    std::atomic<qint64> used_{0};
};

// A share of the budget, given back when the last copy goes.
class BudgetShare {
public:
    BudgetShare() = default;
    // Grows the share by `bytes` when they fit; false (unchanged) otherwise.
    bool grow(PictureBudget& budget, qint64 bytes);
    qint64 bytes() const { return hold_ ? hold_->bytes : 0; }
    void reset() { hold_.reset(); }

private:
    struct Hold {
        Hold(PictureBudget& b, qint64 n) : budget(&b), bytes(n) {}
        ~Hold() { budget->give(bytes); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        PictureBudget* budget;
        qint64 bytes;
    };
    std::shared_ptr<Hold> hold_;
};
