/*
 * Builds shipped files' paths from a process-wide root folder that can be overridden. The lock
 * covers only copying or setting the override, so a change affects later calls, not paths already
 * returned.
 */
#include "services/graphics/presenter/app_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace app_assets {

namespace {
QMutex rootLock;
QString rootOverride;  // guarded by rootLock
}  // namespace

QString path(const QString& relative) {
    QString root;
    {
        QMutexLocker locker(&rootLock);
        root = rootOverride;
    }
    if (root.isEmpty()) root = QCoreApplication::applicationDirPath();
    return QDir(root).filePath(relative);
}

void setRoot(const QString& folder) {
    QMutexLocker locker(&rootLock);
    rootOverride = folder;
}

}  // namespace app_assets
