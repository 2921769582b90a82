// The engine's desktop for tests: reachability the test sets (and announces), the screen-awake
// wishes it received, and folders inside a temporary directory.
#pragma once

#include "services/engine/engine_platform.h"

#include <QDir>
#include <QList>

class FakeEnginePlatform final : public EnginePlatform {
public:
    explicit FakeEnginePlatform(const QString& root) : root_(root) {}

    bool online() override { return reachable; }
    void keepScreenAwake(bool awake) override {
        if (awakeWishes.isEmpty() || awakeWishes.last() != awake) awakeWishes.append(awake);
        screenAwake = awake;
    }
    QString appSupportDir() override { return folder(QStringLiteral("support")); }
    QString documentsDir() override { return folder(QStringLiteral("documents")); }

    // Changes the reachability and tells the engine, as the platform would.
    void setOnline(bool online) {
        reachable = online;
        emit onlineChanged(online);
    }

    bool reachable = true;
    bool screenAwake = false;
    QList<bool> awakeWishes;  // each change of the wish, in order

private:
    QString folder(const QString& name) const {
        const QString path = QDir(root_).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QString root_;
};
