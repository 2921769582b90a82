#pragma once

// The least object start-up needs from the presenter controller, which is still being built
// elsewhere. It keeps the shape its real successor will have where the shell touches it (its
// notification) and does nothing more; replace it by the real service when it lands.

#include <QObject>

class PendingPresenterController : public QObject {
    Q_OBJECT
signals:
    void changed();
};
