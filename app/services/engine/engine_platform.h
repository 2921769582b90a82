// What the engine asks of the desktop: network reachability, keeping the screen awake and the
// folders it writes to. The real one uses QNetworkInformation, the desktop's screen-saver
// inhibit call over D-Bus and QStandardPaths; tests hand the engine a stand-in.
#pragma once

#include <QNetworkInformation>
#include <QObject>
#include <QString>

#include <optional>

// What online() answers for a reachability backend's answer, or for no backend at all (nullopt):
// only a backend that reports the network gone counts as offline.
bool countsAsOnline(std::optional<QNetworkInformation::Reachability> reachability);

class EnginePlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EnginePlatform() override = default;

    // The process's real desktop.
    static EnginePlatform& system();

    // Whether the network is reachable now. A machine that cannot tell (no reachability
    // backend, or the question fails) counts as online.
    virtual bool online() = 0;
    // Asks the desktop to keep the screen on (true) or lets it sleep again (false). Repeating
    // the same wish does nothing. A failure is logged, never fatal.
    virtual void keepScreenAwake(bool awake) = 0;
    // The application-support folder (created when missing) and the user's documents folder.
    virtual QString appSupportDir() = 0;
    virtual QString documentsDir() = 0;

signals:
    // The reachability changed; `online` as online() would answer now.
    void onlineChanged(bool online);
};
