#pragma once

// The least objects start-up needs from services that are still being built elsewhere: the app
// lock, the presenter controller and the phone-camera server. Each keeps the
// shape its real successor will have where the shell touches it (load, notifications, the
// lifecycle call) and does nothing more; replace each by the real service as it lands.

#include "models/app_lifecycle.h"

#include <QFuture>
#include <QObject>

class PendingAppLock : public QObject {
    Q_OBJECT
public:
    QFuture<void> load();
    bool loaded() const { return loaded_; }
    bool hasPin() const { return hasPin_; }
    bool locked() const { return locked_; }

    // Called on every lifecycle change with the engine's on-air flag.
    void onLifecycle(AppLifecycleState state, bool onAir);
    void setPin(bool hasPin);
    void lockNow();
    void unlock();

signals:
    void changed();

private:
    bool loaded_ = false;
    bool hasPin_ = false;
    bool locked_ = false;
};

class PendingPresenterController : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class PendingRemoteCameraServer : public QObject {
    Q_OBJECT
signals:
    void changed();
};
