// Holds back a stream of edits so that the store behind them is written at most once per
// interval: the first edit is committed at once, later ones within the interval are gathered
// and committed together when it ends. flush() commits what is waiting now.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class Clock;
class Timer;

class CommitThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 250;

    CommitThrottle(Clock& clock, std::function<void()> commit, QObject* parent = nullptr, int intervalMs = kIntervalMs);
    ~CommitThrottle() override;

    // An edit happened: commit now, or at the end of the running interval.
    void poke();
    // Commits a waiting edit at once.
    void flush();
    bool pending() const { return pending_; }

private:
    void intervalEnded();

    std::function<void()> commit_;
    std::unique_ptr<Timer> timer_;
    int intervalMs_;
    bool pending_ = false;
};
