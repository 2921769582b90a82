// The store of bumpers, kept under "bumpers_v1" and rewritten after every change.
#pragma once

#include "services/playout/bumper.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class BumperLibrary : public QObject {
    Q_OBJECT
public:
    static inline const QString bumpersKey = QStringLiteral("bumpers_v1");

    BumperLibrary() = default;

    // Reads "bumpers_v1" on the calling thread, replacing what the library held, and answers a
    // finished future. Reading stops at the first unreadable part (what was read before stays;
    // the unreadable text is kept under the key plus ".bad"). Notifies; writes nothing.
    QFuture<void> load();

    QList<BumperPtr> bumpers() const { return bumpers_; }

    // A bumper with a new id, the name as given and every default; notifies, saves.
    BumperPtr create(const QString& name);
    // Runs the change on the bumper, keeps its interval at one minute at least, notifies, saves.
    void edit(const BumperPtr& bumper, const std::function<void(Bumper&)>& change);
    // Removes that very bumper; notifies and saves when it was in the library.
    void remove(const BumperPtr& bumper);

signals:
    void changed();

private:
    void save() const;

    QList<BumperPtr> bumpers_;
};
