// How long the sound server has kept the studio waiting. Every device call that may wait on the
// server (listing, opening, reopening and switching devices) runs off the UI thread inside a
// DeviceCallWatch::Call; the watch keeps when each outstanding call began, on the engine's clock,
// and the studio tells the operator that the sound server does not answer while one has been
// outstanding for kSilentAfterMs or more. Any thread may start, end and read calls.
#pragma once

#include <QMutex>
#include <QtGlobal>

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

    explicit DeviceCallWatch(Clock& clock) : clock_(clock) {}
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
    // The sound server keeps a call waiting past the bound, now.
    bool silent() const;

private:
    Clock& clock_;
    mutable QMutex mutex_;                // guards the two below; nothing waits while it is held
    std::map<quint64, qint64> startsMs_;  // outstanding calls by their number: when each began
    quint64 nextId_ = 0;
};
