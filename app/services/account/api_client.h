// The client of the panel's app API ("/api/app/..."): sign-in, the user and channel list,
// sign-out, channel state, encoder heartbeat, now-playing titles and the resumable upload of
// recordings.
//
// A `PanelApi` is made for one operation (`Session::api()` hands out a new one every time) and
// may be released as soon as the operation has started: the operation keeps the HTTP client
// until it ends. All operations run on the UI event loop (an answer is read up to
// `PanelApiLimits::answerBytes` and decoded on the background pool) and answer through a QFuture
// that fails with `ApiException` (a text ready for the operator), or with `ApiTypeError` when a required
// answer field is missing or of the wrong type, or, for an upload chunk lost in transport, with
// `HttpClientError`.
//
// Safety: the password and the token travel only over https:// (plain http:// is accepted for
// loopback addresses only), redirects are followed only to the same origin, certificates are
// verified, and a 401 never opens a prompt.
#pragma once

#include "models/channel.h"
#include "services/account/api_exception.h"
#include "services/account/panel_http.h"

#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Time and size limits and the upload's chunk rules; tests shorten them.
struct PanelApiLimits {
    int requestTimeoutMs = 20000;   // whole request, answer included
    // The longest answer read (as inflated when it comes compressed). An account's sign-in or
    // channel list answer is a few kilobytes per channel; a longer answer ends the call unread.
    qint64 answerBytes = 2 * 1024 * 1024;
    int chunkTimeoutMs = 300000;    // one upload chunk
    qint64 chunkBytes = 8388608;    // 8 MiB
    int maxStalledChunks = 3;       // chunk answers in a row that do not move the upload forward
};

struct LoginResult {
    QString token;
    AppUser user;
    QList<Channel> channels;  // in the panel's order
};

// The answer of `me`.
struct PanelAccount {
    QList<Channel> channels;
    AppUser user;
};

struct ChannelState {
    bool live = false;
    qint64 viewers = 0;
};

class PanelApi {
public:
    // The identification the panel expects from this application; wire texts, never translated.
    static constexpr const char* kUserAgent = "CorvaneFennix/1.0 (windows)";
    static constexpr const char* kPlatform = "windows";
    static constexpr const char* kUploadFolder = "/recordings";

    explicit PanelApi(const QString& base, const std::optional<QString>& token = std::nullopt,
                      const PanelApiLimits& limits = {});

    const QString& base() const { return base_; }
    const std::optional<QString>& token() const { return token_; }

    // POST "login". `code` is sent (trimmed) only when given and not empty. A refusal carries the
    // panel's own text; `twoFactor` says that a code is needed.
    QFuture<LoginResult> login(const std::optional<QString>& code, const QString& device, const QString& login,
                               const QString& password);
    // GET "me".
    QFuture<PanelAccount> me();
    // POST "logout" without a body; never fails.
    QFuture<void> logout();
    // POST "channels/<id>/encoder-heartbeat"; only transport failures are reported.
    QFuture<void> heartbeat(qint64 channelId, bool live, const std::optional<QString>& device = std::nullopt,
                            const std::optional<QJsonObject>& stats = std::nullopt);
    // GET "channels/<id>/state".
    QFuture<ChannelState> channelState(qint64 channelId);
    // POST "channels/<id>/now-playing"; only transport failures are reported.
    QFuture<void> nowPlaying(qint64 channelId, const QString& title);
    // Uploads the file into the channel's "/recordings" folder, resuming from what the panel
    // already holds. `progress` receives the fraction done after each chunk. Answers the panel's
    // asset id (0 when it names none).
    QFuture<qint64> uploadRecording(qint64 channelId, const QString& filePath,
                                    std::function<void(double)> progress = {});

    // The address of an endpoint: `base` without trailing "/" + "/api/app/" + `path`.
    QString endpoint(const QString& path) const;
    // Accept, Content-Type (JSON bodies only), Authorization (with a token), User-Agent.
    HttpHeaders headers(bool json) const;

private:
    friend class RecordingUpload;

    // Runs one request under the request time limit, translating failures to `ApiException`;
    // `onAnswer` turns the answer into the result (and may throw).
    template <typename T>
    QFuture<T> call(const QByteArray& verb, const QString& path, const std::optional<QByteArray>& jsonBody,
                    std::function<T(const HttpAnswer&)> onAnswer) const;
    // Checks the address, then sends; `done` gets the answer (at most `answerBytes` of body) or a
    // translated `ApiException`.
    void send(const QByteArray& verb, const QString& path, const HttpHeaders& headers,
              const std::optional<QByteArray>& body, int timeoutMs,
              std::function<void(const HttpAnswer*, std::exception_ptr)> done) const;

    // Decodes an answer's object (`panel_answer::decode`, or `decodeAllow409` with `allow409`) on
    // the background pool; `then` runs on the event loop with it or with the failure.
    void decodeInBackground(const HttpAnswer& answer, bool allow409,
                            std::function<void(const QJsonObject&, std::exception_ptr)> then) const;

    QString base_;
    std::optional<QString> token_;
    PanelApiLimits limits_;
    std::shared_ptr<PanelHttpClient> client_;
};
