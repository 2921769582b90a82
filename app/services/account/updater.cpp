/*
 * Checks for a newer build, offers it and, once accepted, downloads it, verifies its signature and
 * starts it. The steps form a chain of callbacks: `check`, `checked`, `ask`, `downloadAndRun`,
 * `afterDownload`, `verifyAndRun`, `handOff`. `asking_` keeps a second offer from opening while
 * one is in progress; while the updater lives, the chain is closed by `endAsking`, for failures by
 * way of `failDownload`. Page and updater are held through `QPointer`, since either may be gone
 * when the next step runs. The file must be verified before it takes its final name, and closed
 * before it is started.
 */
#include "services/account/updater.h"

#include "build_info.h"
#include "services/account/installer_file.h"
#include "services/account/panel_address.h"
#include "services/account/panel_http.h"
#include "services/account/small_file_fetch.h"
#include "services/account/update_download.h"
#include "services/engine/clock.h"
#include "services/engine/engine.h"
#include "services/store/diagnostics.h"
#include "services/work/work_pools.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

UpdaterSettings UpdaterSettings::fromBuild() {
    UpdaterSettings s;
    s.panelAddress = QString::fromLatin1(panel_address::kDefault);
    s.installedVersion = QString::fromLatin1(build_info::kVersion);
    s.installedBuild = update_announcement::installedBuild(QString::fromLatin1(build_info::kBuildNumber));
    const QByteArray key = QByteArray::fromBase64(QByteArray(build_info::kUpdatePublicKey).trimmed());
    // An Ed25519 public key is 32 bytes long. A key of another size is not taken over, and the
    // same size check in `downloadAndRun` then ends an accepted offer before anything is fetched.
    // Only a key that is present but malformed is logged; a build without one stays quiet.
    if (key.size() == 32)
        s.publicKey = key;
    else if (!QByteArray(build_info::kUpdatePublicKey).trimmed().isEmpty())
        dlog(QStringLiteral("update: the configured signing key is not a base64 Ed25519 public key; updates open the download page"));
    s.downloadFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/fennix/updates");
    return s;
}

UpdaterHooks UpdaterHooks::system(std::function<bool()> engineBusy) {
    UpdaterHooks h;
    h.engineBusy = std::move(engineBusy);
    h.launch = [](const QString& program, QString* error) {
        QProcess process;
        process.setProgram(program);
        process.setWorkingDirectory(QDir::homePath());
        process.setStandardInputFile(QProcess::nullDevice());
        // Detached, so the started program outlives this process, which `handOff` ends shortly
        // afterwards.
        if (process.startDetached()) return true;
        *error = process.errorString();
        return false;
    };
    h.exit = [](int code) { QCoreApplication::exit(code); };
    h.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return h;
}

UpdaterHooks UpdaterHooks::forEngine(const Engine& engine) {
    // The engine is captured by reference and asked anew at each offer, so it must outlive these
    // hooks.
    return system([&engine] { return engine.isOnAir() || engine.recording(); });
}

// A null `clock` selects the system clock; a given one is only pointed to and must outlive the
// updater.
Updater::Updater(UpdaterSettings settings, UpdaterHooks hooks, Clock* clock, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), hooks_(std::move(hooks)), clock_(clock ? clock : &Clock::system()) {}

Updater::~Updater() = default;

QUrl Updater::checkUrl() const {
    return QUrl(panel_address::endpointText(settings_.panelAddress, QStringLiteral("linux-version")));
}

void Updater::checkOnce(UpdatePage* page) {
    if (checkDone_) return;
    // Set when the check starts, not when it succeeds, so a failed automatic check is not
    // repeated. `checkNow` neither reads nor sets it.
    checkDone_ = true;
    check(page, false);
}

void Updater::checkNow(UpdatePage* page) { check(page, true); }

bool Updater::shown(const QPointer<UpdatePage>& page) { return page && page->stillShown(); }

void Updater::say(const QPointer<UpdatePage>& page, const QString& text, bool error) {
    if (shown(page)) page->showNotice(text, error);
}

// Without `verbose` the page is told nothing of a failed check or of being up to date; an offer or
// the broadcast notice appears either way. As long as the updater lives, each path emits
// `checkFinished`, here or in `checked`.
void Updater::check(QPointer<UpdatePage> page, bool verbose) {
    removeAbandonedDownloads();
    QPointer<Updater> self(this);
    PanelHttpClient::create()->send(checkUrl(), "GET", {}, std::nullopt, settings_.checkTimeoutMs,
                                    [self, page, verbose](const HttpAnswer& answer) {
        // The answer may arrive after the updater is destroyed, so no member is touched before
        // this test.
        if (!self) return;
        Updater& u = *self;
        const auto finish = [&] { emit u.checkFinished(); };
        // Must come before the general failure test: the server did answer, so the user reads that
        // no update is announced, not that the connection failed.
        if (answer.failure == HttpFailure::tooLarge) {
            dlog(QStringLiteral("update: the announcement is longer than %1 bytes; no update is taken from it")
                     .arg(UpdaterSettings::kMaximumAnnouncementBytes));
            if (verbose) u.say(page, QString::fromUtf8(update_text::kNoUpdate), false);
            return finish();
        }
        if (answer.failure != HttpFailure::none) {
            if (verbose) u.say(page, QString::fromUtf8(update_text::kCheckFailed));
            return finish();
        }
        if (answer.status != 200) {
            if (verbose) u.say(page, QString::fromUtf8(update_text::kUnreachable));
            return finish();
        }
        // What a server sent is read away from the UI thread.
        work::inBackground([body = answer.body] { return update_announcement::parse(body); })
            .then(&u, [self, page, verbose](const std::variant<UpdateAnnouncement, QString>& parsed) {
                if (self) self->checked(page, verbose, parsed);
            });
    }, UpdaterSettings::kMaximumAnnouncementBytes);
}

void Updater::checked(QPointer<UpdatePage> page, bool verbose, const std::variant<UpdateAnnouncement, QString>& parsed) {
    const auto finish = [&] { emit checkFinished(); };
    if (const QString* error = std::get_if<QString>(&parsed)) {
        dlog(QStringLiteral("update: the announcement could not be read: %1").arg(*error));
        if (verbose) say(page, QString::fromUtf8(update_text::kCheckFailed));
        return finish();
    }
    const UpdateAnnouncement& a = std::get<UpdateAnnouncement>(parsed);
    if (!a.available) {
        if (verbose) say(page, QString::fromUtf8(update_text::kNoUpdate), false);
        return finish();
    }
    // `parse` gives build 0 for an absent, null or out-of-range number, so those announcements end
    // here without an offer.
    if (a.build < 1 || a.url.isEmpty()) return finish();
    // With build 120 installed, an announced 120 or 119 is up to date and 121 goes on to the
    // offer.
    if (settings_.installedBuild >= a.build) {
        if (verbose) say(page, update_text::upToDate(settings_.installedVersion, settings_.installedBuild), false);
        return finish();
    }
    dlog(QStringLiteral("update: build %1 (%2) announced, this is %3 build %4")
             .arg(a.build)
             .arg(update_announcement::shownVersion(a.version), settings_.installedVersion)
             .arg(settings_.installedBuild));
    ask(page, a);
    // The check counts as finished once `ask` returns, while the dialog may still be open; its end
    // is signalled separately by `askingEnded`.
    finish();
}

// Called at the start of each check. The suffix is the one `partialPath` gives a download until
// its signature has been checked.
void Updater::removeAbandonedDownloads() {
    for (const QString& path : installer_file::removeUnheldFiles(settings_.downloadFolder, QLatin1String(kPartialSuffix)))
        dlog(QStringLiteral("update: removed the unfinished download %1").arg(path));
}

void Updater::ask(QPointer<UpdatePage> page, const UpdateAnnouncement& announcement) {
    // An announcement that arrives while an offer or its download is in progress is dropped; a
    // later check can bring it up again.
    if (asking_) return;
    const QString shownVersion = update_announcement::shownVersion(announcement.version);
    const UpdateOffer offer{update_text::title(shownVersion), announcement.version,
                            update_announcement::shownNotes(announcement.notes)};
    // Asked before `asking_` is set, so returning with just the notice leaves nothing to be ended.
    // A missing hook counts as not busy.
    if (hooks_.engineBusy && hooks_.engineBusy()) {
        say(page, update_text::afterBroadcast(shownVersion), false);
        return;
    }
    if (!shown(page)) return;
    asking_ = true;
    // Shared by the two callbacks below; whichever runs first sets it and the other does nothing.
    // The `destroyed` connection stays after the answer, and without the flag a page closed during
    // the download would end the asking while that download still runs.
    auto answered = std::make_shared<bool>(false);
    // A page that goes away with its dialog open counts as "Later".
    connect(page, &QObject::destroyed, this, [this, answered] {
        if (*answered) return;
        *answered = true;
        endAsking();
    });
    QPointer<Updater> self(this);
    // Copied, because the user may answer long after the announcement this refers to is gone.
    const QString url = announcement.url;
    const QString version = announcement.version;
    page->offerUpdate(offer, [self, page, answered, url, version](bool updateNow) {
        if (*answered || !self) return;
        *answered = true;
        // Accepting on a page that is no longer shown counts as "Later", as there would be no
        // place for the progress.
        if (updateNow && shown(page))
            self->downloadAndRun(page, url, version);
        else
            self->endAsking();
    });
}

void Updater::downloadAndRun(QPointer<UpdatePage> page, const QString& url, const QString& version) {
    cancelRequested_ = false;
    UpdateDownloadLimits limits;
    limits.headersTimeoutMs = settings_.headersTimeoutMs;
    limits.stallTimeoutMs = settings_.stallTimeoutMs;
    limits.minimumBytes = settings_.minimumBytes;
    limits.maximumBytes = settings_.maximumBytes;
    download_ = new UpdateDownload(*clock_, limits, this);
    QPointer<UpdateDownload> download(download_);
    QPointer<Updater> self(this);
    page->showProgress([self, download] {
        if (!self) return;
        // The flag is needed besides `cancel`: once the body is complete there is no download left
        // to stop, and the signature callback in `verifyAndRun` reads the flag instead.
        self->cancelRequested_ = true;
        if (download) download->cancel();
    });
    page->setProgress(update_text::progressLine(std::nullopt), std::nullopt);

    // For refusals before `start`: no `finished` will come, so the download object is removed here
    // and the failure handled directly. It captures by reference and must not be kept beyond this
    // function.
    const auto abandon = [&](const QString& description) {
        download_->deleteLater();
        download_ = nullptr;
        failDownload(page, url, description);
    };
    const QUrl address(url);
    if (!address.isValid() || address.isRelative() || panel_address::insecureReason(address))
        return abandon(QStringLiteral("the download address is not a secure https:// address"));
    if (settings_.publicKey.size() != 32)
        return abandon(QStringLiteral("no update signing key is configured, so the download could not be verified"));
    if (const auto error = installer_file::preparePrivateFolder(settings_.downloadFolder)) return abandon(*error);

    connect(download_, &UpdateDownload::progress, this, [page](double fraction) {
        // The download goes on when the page is no longer shown; only the display is skipped.
        if (shown(page)) page->setProgress(update_text::progressLine(fraction), fraction);
    });
    // Written under a name of its own; it takes the installer's name only once its signature checks.
    const QString target = QDir(settings_.downloadFolder).filePath(update_announcement::installerFileName(version));
    connect(download_, &UpdateDownload::finished, this,
            [this, page, url, target](std::shared_ptr<UpdateDownloadResult> result) {
                afterDownload(page, url, target, std::move(result));
            });
    download_->start(address, partialPath(target));
}

QString Updater::partialPath(const QString& target) { return target + QLatin1String(kPartialSuffix); }

void Updater::afterDownload(QPointer<UpdatePage> page, const QString& url, const QString& target,
                            std::shared_ptr<UpdateDownloadResult> result) {
    // Deleted later, because this runs inside the download's own `finished` signal.
    if (download_) download_->deleteLater();
    download_ = nullptr;
    switch (result->outcome) {
    case UpdateDownloadResult::Outcome::cancelled:
        // `UpdateDownload::end` has already discarded the file, so only the asking is left to end.
        return endAsking();
    case UpdateDownloadResult::Outcome::failed:
        return failDownload(page, url, result->error);
    case UpdateDownloadResult::Outcome::complete:
        // Turned into a shared pointer because the signature callback is a `std::function`, whose
        // captures must be copyable.
        return verifyAndRun(page, url, target, std::shared_ptr<InstallerFile>(std::move(result->file)));
    }
}

void Updater::verifyAndRun(QPointer<UpdatePage> page, const QString& url, const QString& target,
                           std::shared_ptr<InstallerFile> file) {
    // The detached signature sits beside the download, under the same name with ".sig".
    QUrl signatureUrl(url);
    // Changing the path and not the whole text keeps a query in its place: "/app?x=1" becomes
    // "/app.sig?x=1".
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    QPointer<Updater> self(this);
    fetchSmallFile(signatureUrl, UpdaterSettings::kMaximumSignatureBytes, settings_.signatureTimeoutMs,
                   [self, page, url, target, file](const SmallFileAnswer& answer) {
        if (!self) return file->discard();
        // A cancel during the signature fetch takes effect only here, once that fetch has answered
        // or timed out.
        if (self->cancelRequested_) {
            file->discard();
            return self->endAsking();
        }
        if (!answer.body) {
            file->discard();
            return self->failDownload(page, url, QStringLiteral("the signature could not be fetched: ") + answer.error);
        }
        QByteArray signature = *answer.body;
        // A raw Ed25519 signature has 64 bytes while its base64 text has 88 characters, so the
        // size tells the two forms apart. Text that does not decode becomes an empty signature,
        // which is left to `verify` to judge.
        if (signature.size() != 64) {
            const auto decoded = QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
            signature = decoded ? *decoded : QByteArray();
        }
        if (const auto failure = file->verify(signature, self->settings_.publicKey)) {
            file->discard();
            return self->failDownload(page, url, *failure);
        }
        if (const auto failure = file->moveTo(target)) {
            file->discard();
            return self->failDownload(page, url, *failure);
        }
        self->handOff(page, url, file);
    });
}

void Updater::handOff(QPointer<UpdatePage> page, const QString& url, std::shared_ptr<InstallerFile> file) {
    if (const auto failure = file->prepareToRun()) {
        file->discard();
        return failDownload(page, url, *failure);
    }
    file->close();  // a file still open for writing cannot be started
    dlog(QStringLiteral("update: downloaded %1 (%2 bytes) \u2014 starting the installer").arg(file->path()).arg(file->size()));
    QString error;
    if (!hooks_.launch(file->path(), &error)) return failDownload(page, url, QStringLiteral("could not start the update: ") + error);
    // The exit is delayed by `handOffDelayMs` instead of following at once, so `endAsking` and its
    // listeners run first. The timer is a member because it has to outlive this function.
    exitTimer_ = clock_->makeTimer();
    connect(exitTimer_.get(), &Timer::timeout, this, [this] { hooks_.exit(0); });
    exitTimer_->startOnce(settings_.handOffDelayMs);
    endAsking();
}

void Updater::failDownload(QPointer<UpdatePage> page, const QString& url, const QString& description) {
    dlog(QStringLiteral("update: download/run failed: ") + description);
    // When the page is no longer shown, the failure is only logged and no browser window opens.
    if (shown(page)) {
        page->closeProgress();
        page->showNotice(QString::fromUtf8(update_text::kInstallFailed), true);
        const QUrl address(url);
        // The same conditions as in `downloadAndRun`, so an address refused for the download is
        // not opened in the browser either.
        if (address.isValid() && !address.isRelative() && !panel_address::insecureReason(address))
            hooks_.openUrl(address);
        else
            dlog(QStringLiteral("update: the download page was not opened: it is not an https:// address"));
    }
    endAsking();
}

void Updater::endAsking() {
    // Both flags are cleared before the signal, so a listener that starts a new check from it can
    // be given an offer again.
    asking_ = false;
    cancelRequested_ = false;
    emit askingEnded();
}
