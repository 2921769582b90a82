// The HTTP client of one `PanelApi`: a QNetworkAccessManager with TLS verification on, redirects
// followed only to the same origin (so the bearer token never reaches another host), no stored
// credentials and no authentication prompt, and a total time limit on every request.
//
// The client lives while its owner or one of its requests holds it, so an operation runs to its
// end even when the caller lets go of the `PanelApi` right after starting it. Everything runs on
// the thread that made the client (the UI event loop).
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// What ended a request before an answer arrived.
enum class HttpFailure {
    none,      // an answer arrived (any status)
    socket,    // the connection could not be opened or broke
    protocol,  // the answer was malformed or ended early
    timeout,   // the total time limit passed
    tooLarge,  // the body was longer than the request allowed (it was not read further)
    other,     // anything else (TLS failure, refused redirect, ...)
};

// The panel's answer, or why there was none.
struct HttpAnswer {
    HttpFailure failure = HttpFailure::none;
    QString failureText;  // the client's own description when failure != none
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

using HttpHeader = std::pair<QByteArray, QByteArray>;
using HttpHeaders = QList<HttpHeader>;

class PanelHttpClient : public std::enable_shared_from_this<PanelHttpClient> {
public:
    // The most of a bounded answer the network layer reads ahead of the client: the reply's read
    // buffer (smaller when the bound itself is).
    static constexpr qint64 kMaxReadAheadBytes = 256 * 1024;

    static std::shared_ptr<PanelHttpClient> create();
    ~PanelHttpClient();

    PanelHttpClient(const PanelHttpClient&) = delete;
    PanelHttpClient& operator=(const PanelHttpClient&) = delete;

    // Sends `verb` to `url` with the headers in the given order and, when present, `body`.
    // `done` runs exactly once, on the event loop, with the answer or the failure. With
    // `maxBodyBytes` at 0 or more, an answer that declares or sends a longer body is stopped as
    // soon as that shows and ends as `tooLarge`: no more than that is ever held.
    void send(const QUrl& url, const QByteArray& verb, const HttpHeaders& headers,
              const std::optional<QByteArray>& body, int timeoutMs, std::function<void(const HttpAnswer&)> done,
              qint64 maxBodyBytes = -1);

private:
    PanelHttpClient();

    QNetworkAccessManager* manager_ = nullptr;  // owned; deleted later by the destructor
};
