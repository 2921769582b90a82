// Fetches the announced update into an `InstallerFile`, piece by piece, with the progress as a
// fraction when the answer names its length. Time limits: one until the status and headers
// arrive, one for a body that stops arriving (the download then fails and ends, it never hangs).
// Size limits: the length the answer declares, when it declares one, and a fixed ceiling always;
// a body longer than either, or a declared length above the ceiling, fails the download. The body
// goes to disk as it arrives: no more than one bounded read buffer is ever held in memory.
// Cancelling stops at once and deletes the file; a failed download deletes it too.
#pragma once

#include "services/account/installer_file.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;
class Timer;

struct UpdateDownloadLimits {
    // The largest update the studio accepts (tests lower it).
    static constexpr qint64 kCeilingBytes = 512LL * 1024 * 1024;
    int headersTimeoutMs = 20'000;
    int stallTimeoutMs = 60'000;
    qint64 minimumBytes = 1'048'576;
    qint64 maximumBytes = kCeilingBytes;
    // What the network layer may hold unread before it stops reading from the connection.
    qint64 readBufferBytes = 256 * 1024;
};

struct UpdateDownloadResult {
    enum class Outcome { complete, cancelled, failed };
    Outcome outcome = Outcome::failed;
    QString error;                        // when failed: what went wrong
    std::unique_ptr<InstallerFile> file;  // when complete: the open file
};

class UpdateDownload : public QObject {
    Q_OBJECT
public:
    UpdateDownload(Clock& clock, const UpdateDownloadLimits& limits, QObject* parent = nullptr);
    ~UpdateDownload() override;

    // Makes and holds a new file at `path`, then fetches `url` into it; `finished` follows exactly
    // once, also (from the event loop) when the file could not be made or held.
    void start(const QUrl& url, const QString& path);
    // Stops the download; `finished` follows with `cancelled` and the file is gone.
    void cancel();

signals:
    // The fraction received, published only when it changed; never without a known length.
    void progress(double fraction);
    void finished(std::shared_ptr<UpdateDownloadResult> result);

private:
    void onHeaders();
    void onData();
    void onFinished();
    void fail(const QString& error);
    void end(UpdateDownloadResult::Outcome outcome, const QString& error);

    Clock& clock_;
    UpdateDownloadLimits limits_;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    std::unique_ptr<Timer> headersTimer_;
    std::unique_ptr<Timer> stallTimer_;
    std::unique_ptr<InstallerFile> file_;
    QString path_;
    qint64 expected_ = 0;
    qint64 received_ = 0;
    std::optional<double> lastFraction_;
    std::optional<QString> failure_;  // set before the reply is aborted for our own reasons
    bool headersRead_ = false;
    bool cancelled_ = false;
    bool ended_ = false;
};
