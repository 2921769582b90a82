// Device calls of the recording stand-in of the core that wait, as the real core's wait on a
// sound server that does not answer: every call that would wait on the server, made off the
// thread that set the hold up, waits until the test releases it. A call made on that thread (the
// UI thread) is never held, only noted: a test expects none. Release lets every held call go and
// holds no more; a hold also ends by itself after a bound only a hang reaches.
#pragma once

#include "support/recording_core.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <memory>

class HeldDeviceCalls {
public:
    static constexpr int kHangMs = 60000;

    // Holds the calls named in `names` (every device call when empty) from now on.
    explicit HeldDeviceCalls(RecordingCore& core, QStringList names = {})
        : state_(std::make_shared<State>()) {
        state_->names = std::move(names);
        state_->uiThread = QThread::currentThread();
        // The hook keeps the state: a call still leaving it may outlive this object.
        core.onDeviceCall = [state = state_](const char* call) { state->enter(QString::fromLatin1(call)); };
    }
    ~HeldDeviceCalls() { release(); }
    HeldDeviceCalls(const HeldDeviceCalls&) = delete;
    HeldDeviceCalls& operator=(const HeldDeviceCalls&) = delete;

    // Turns the calling thread's events until `count` calls wait (true), or until the hang bound.
    bool waitHeld(int count = 1) {
        QDeadlineTimer deadline(kHangMs);
        while (heldNow() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return heldNow() >= count;
    }
    void release() {
        QMutexLocker lock(&state_->mutex);
        state_->released = true;
        state_->open.wakeAll();
    }
    // How many calls wait now.
    int heldNow() const {
        QMutexLocker lock(&state_->mutex);
        return state_->waiting;
    }
    // Every call that was held, by name, in the order they came.
    QStringList held() const {
        QMutexLocker lock(&state_->mutex);
        return state_->held;
    }
    // Device calls made on the UI thread (never held).
    QStringList onUiThread() const {
        QMutexLocker lock(&state_->mutex);
        return state_->onUiThread;
    }

private:
    struct State {
        void enter(const QString& call) {
            QMutexLocker lock(&mutex);
            if (QThread::currentThread() == uiThread) {
                onUiThread.append(call);
                return;
            }
            if (released || (!names.isEmpty() && !names.contains(call))) return;
            held.append(call);
            ++waiting;
            QDeadlineTimer deadline(kHangMs);
            while (!released && open.wait(&mutex, deadline)) {
            }
            --waiting;
        }

        QMutex mutex;
        QWaitCondition open;
        QStringList names;
        QThread* uiThread = nullptr;
        bool released = false;
        int waiting = 0;
        QStringList held;
        QStringList onUiThread;
    };
    std::shared_ptr<State> state_;
};
