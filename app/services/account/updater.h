// The update check and the hand-off to a newer build. It asks the panel whether a newer Linux
// build is announced, offers it on the page that started the check, downloads the announced
// AppImage into a private folder, checks its Ed25519 signature against the project's key, makes it
// executable for the user alone, starts it detached and ends the application so that the new
// build takes over. Every failure of the download and hand-off opens the download page instead;
// nothing unsigned is ever started, and with no key configured nothing is downloaded at all.
//
// One `Updater` is made at start-up and kept for the process; it holds the two process-wide marks
// (the silent check has run; an offer or its download is in progress). Everything runs on the UI
// event loop. The screens implement `UpdatePage` to show its notices and dialogs.
#pragma once

#include "services/account/update_announcement.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Clock;
class Engine;
class InstallerFile;
class Timer;
class UpdateDownload;
struct UpdateDownloadResult;

// What the operator is offered.
struct UpdateOffer {
    QString title;    // update_text::title(update_announcement::shownVersion(version))
    QString version;  // as announced
    QString notes;    // update_announcement::shownNotes(notes); may be empty
};

// The page that started a check. Notices and dialogs go to it only while it is still shown: a
// page that was deleted, or answers false from `stillShown`, gets nothing more.
class UpdatePage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool stillShown() const { return true; }
    virtual void showNotice(const QString& text, bool error) = 0;
    // The dialog keyed "update-dialog": `answer(true)` for "Update now", `answer(false)` for
    // "Later" (Escape too). Answered at most once.
    virtual void offerUpdate(const UpdateOffer& offer, std::function<void(bool updateNow)> answer) = 0;
    // The dialog keyed "update-progress"; its "Cancel" closes it and calls `cancel`.
    virtual void showProgress(std::function<void()> cancel) = 0;
    // update_text::progressLine, and the fraction for the bar (none: the bar runs without a value).
    virtual void setProgress(const QString& line, std::optional<double> fraction) = 0;
    virtual void closeProgress() = 0;
};

struct UpdaterSettings {
    QString panelAddress;      // the update endpoint's panel service
    QString installedVersion;  // this build's version text
    qint64 installedBuild = 0;
    QByteArray publicKey;      // raw Ed25519 key, 32 bytes; anything else: the page opens instead
    QString downloadFolder;    // private folder for the AppImage
    int checkTimeoutMs = 8'000;
    int headersTimeoutMs = 20'000;
    int stallTimeoutMs = 60'000;
    int signatureTimeoutMs = 20'000;
    int handOffDelayMs = 1'500;
    qint64 minimumBytes = 1'048'576;
    // The largest update accepted (the fixed ceiling; tests lower it).
    qint64 maximumBytes = 512LL * 1024 * 1024;
    // The detached signature is fetched whole and may not be longer than this.
    static constexpr qint64 kMaximumSignatureBytes = 4096;
    // An announcement longer than this is not read on: the check ends as if nothing were announced.
    static constexpr qint64 kMaximumAnnouncementBytes = 1024 * 1024;

    // The build's own constants: the default panel, the version, build and key the build set,
    // and "updates" in the user's cache folder.
    static UpdaterSettings fromBuild();
};

// What the updater does outside itself; tests replace each.
struct UpdaterHooks {
    // The broadcast is live, connecting or reconnecting, or the engine records.
    std::function<bool()> engineBusy;
    // Starts `program` detached without arguments; false with an error text when it could not.
    std::function<bool(const QString& program, QString* error)> launch;
    // Ends the application with an exit code.
    std::function<void(int code)> exit;
    // Opens an address in the external browser.
    std::function<void(const QUrl& url)> openUrl;

    // The real ones around the engine's state.
    static UpdaterHooks system(std::function<bool()> engineBusy);
    // The real ones, busy while `engine` is on air (live, connecting, reconnecting) or records.
    // The engine lives as long as the updater.
    static UpdaterHooks forEngine(const Engine& engine);
};

class Updater : public QObject {
    Q_OBJECT
public:
    Updater(UpdaterSettings settings, UpdaterHooks hooks, Clock* clock = nullptr, QObject* parent = nullptr);
    ~Updater() override;

    // Only the first call in the process checks, silently (something shows only when an update
    // is offered); later calls do nothing.
    void checkOnce(UpdatePage* page);
    // The check that reports every outcome.
    void checkNow(UpdatePage* page);

    bool checkDone() const { return checkDone_; }
    bool asking() const { return asking_; }

    // The address of the check.
    QUrl checkUrl() const;

signals:
    // After each check has ended (for callers and tests that wait for it).
    void checkFinished();
    // After an offer or its download has ended, in whatever way.
    void askingEnded();

private:
    void check(QPointer<UpdatePage> page, bool verbose);
    void checked(QPointer<UpdatePage> page, bool verbose, const std::variant<UpdateAnnouncement, QString>& parsed);
    // Removes the unfinished downloads that no download running now (in any process) is writing:
    // those of a studio that ended while downloading.
    void removeAbandonedDownloads();
    void ask(QPointer<UpdatePage> page, const UpdateAnnouncement& announcement);
    void downloadAndRun(QPointer<UpdatePage> page, const QString& url, const QString& version);
    void afterDownload(QPointer<UpdatePage> page, const QString& url, const QString& target,
                       std::shared_ptr<UpdateDownloadResult> result);
    void verifyAndRun(QPointer<UpdatePage> page, const QString& url, const QString& target,
                      std::shared_ptr<InstallerFile> file);
    void handOff(QPointer<UpdatePage> page, const QString& url, std::shared_ptr<InstallerFile> file);
    void failDownload(QPointer<UpdatePage> page, const QString& url, const QString& description);
    void endAsking();
    static bool shown(const QPointer<UpdatePage>& page);
    // Where a download is written until its signature checks: its final name and this.
    static constexpr const char* kPartialSuffix = ".part";
    static QString partialPath(const QString& target);
    void say(const QPointer<UpdatePage>& page, const QString& text, bool error = true);

    UpdaterSettings settings_;
    UpdaterHooks hooks_;
    Clock* clock_ = nullptr;
    bool checkDone_ = false;
    bool asking_ = false;
    quint64 offerId_ = 0;  // the offer whose answer is awaited
    UpdateDownload* download_ = nullptr;
    bool cancelRequested_ = false;
    std::unique_ptr<Timer> exitTimer_;
};
