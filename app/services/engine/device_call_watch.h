// How long the sound server has kept the studio waiting, and whether it answered since. Every
// device call that may wait on the server (listing, opening, reopening and switching devices)
// runs off the UI thread inside a DeviceCallWatch::Call; the watch keeps when each outstanding
// call began, on the engine's clock, and at each call's end asks the core whether the server
// answered it. The server counts as not answering from the first call that waits kSilentAfterMs
// or more, or that the core gave up on, until a later call is answered in time: a call that
// merely ended is no answer. Any thread may start, end and read calls.
#pragma once

#include <QMutex>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>

class Clock;

// Whether the sound server counts as not answering: a call outstanding since
// `oldestOutstandingStartMs` (none: no call outstanding) for at least `silentAfterMs` at `nowMs`.
bool soundServerSilent(std::optional<qint64> oldestOutstandingStartMs, qint64 nowMs, qint64 silentAfterMs);

class DeviceCallWatch {
public:
    // Longer than a device call takes when the server answers (a restart opens three streams in
    // well under a second), short enough that the operator hears of a stall before trying twice.
    static constexpr qint64 kSilentAfterMs = 3000;

    // `serverAnswered` tells, right after a call, whether the server answered the core's latest
    // question (1 yes, 0 the core gave up, -1 no server to ask); never waits. Without it every
    // call that ends in time counts as answered.
    explicit DeviceCallWatch(Clock& clock, std::function<int()> serverAnswered = {})
        : clock_(clock), serverAnswered_(std::move(serverAnswered)) {}
    DeviceCallWatch(const DeviceCallWatch&) = delete;
    DeviceCallWatch& operator=(const DeviceCallWatch&) = delete;

    // One device call, outstanding from its making to its end.
    class Call {
    public:
        explicit Call(DeviceCallWatch& watch);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        DeviceCallWatch& watch_;
        quint64 id_;
    };

    // When the oldest call still outstanding began; none when no call is.
    std::optional<qint64> oldestOutstandingStartMs() const;
    // The sound server keeps a call waiting past the bound, or has not answered in time since
    // a call it kept waiting or left unanswered.
    bool silent() const;

private:
    void end(quint64 id);

    Clock& clock_;
    const std::function<int()> serverAnswered_;
    mutable QMutex mutex_;                // guards the three below; nothing waits while it is held
    std::map<quint64, qint64> startsMs_;  // outstanding calls by their number: when each began
    quint64 nextId_ = 0;
    bool unanswered_ = false;  // the last call to end overran or was given up on
};
