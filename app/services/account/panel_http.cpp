#include "services/account/panel_http.h"

#include "services/store/diagnostics.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>

namespace {

HttpFailure failureKind(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpFailure::socket;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProtocolFailure:
        return HttpFailure::protocol;
    default:
        return HttpFailure::other;
    }
}

// Errors of the network layer, as opposed to errors Qt derives from an answer's status.
bool isTransportError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 200) || error == QNetworkReply::ProtocolUnknownError ||
           error == QNetworkReply::ProtocolFailure;
}

// Errors of the connection itself (refused, closed, cancelled, TLS), as opposed to an answer the
// network layer received but could not read.
bool isConnectionError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= 1 && code < 100) || failureKind(error) == HttpFailure::socket;
}

// How the answer came compressed ("gzip", "deflate"; the network layer hands it over inflated),
// empty when it was not.
QByteArray compression(const QNetworkReply& reply) {
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return encoding == "identity" ? QByteArray() : encoding;
}

}  // namespace

std::shared_ptr<PanelHttpClient> PanelHttpClient::create() {
    return std::shared_ptr<PanelHttpClient>(new PanelHttpClient());
}

PanelHttpClient::PanelHttpClient() : manager_(new QNetworkAccessManager()) {
    manager_->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

PanelHttpClient::~PanelHttpClient() {
    // May run inside a reply's signal; the manager and its replies go once control returns.
    manager_->deleteLater();
}

void PanelHttpClient::send(const QUrl& url, const QByteArray& verb, const HttpHeaders& headers,
                           const std::optional<QByteArray>& body, int timeoutMs,
                           std::function<void(const HttpAnswer&)> done, qint64 maxBodyBytes) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A bounded answer is counted as it inflates (below), so the network layer's own guess at a
    // compressed answer that inflates too far is not needed: it would end the answer with the
    // same words as one that cannot be inflated at all.
    if (maxBodyBytes >= 0) request.setDecompressedSafetyCheckThreshold(-1);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);

    QNetworkReply* reply = nullptr;
    if (verb == "GET")
        reply = manager_->get(request);
    else if (body)
        reply = manager_->sendCustomRequest(request, verb, *body);
    else
        reply = manager_->sendCustomRequest(request, verb);

    // The time limit covers the whole exchange, not just silence on the connection.
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(timeoutMs);

    // A bounded body is taken as it arrives, so the network layer never holds more than a read
    // buffer of it, and the reply is stopped once the answer declares or sends too much.
    auto received = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    if (maxBodyBytes >= 0) {
        const qint64 readBufferBytes = std::clamp<qint64>(maxBodyBytes + 1, 16 * 1024, kMaxReadAheadBytes);
        reply->setReadBufferSize(readBufferBytes);
        const auto stop = [reply, received, tooLarge] {
            if (*tooLarge) return;
            *tooLarge = true;
            *received = QByteArray();
            // Aborting from inside one of the reply's own signals confuses it; abort once control returns.
            QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
        };
        // A request that sends a body is under way before the size set above reaches the network
        // layer, which then reads without a limit: set again as soon as the request is sent (and
        // when the answer's headers arrive), it holds the rest of the answer back.
        const auto limitReading = [reply, readBufferBytes] { reply->setReadBufferSize(readBufferBytes); };
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, limitReading);
        QObject::connect(reply, &QNetworkReply::requestSent, reply, limitReading);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, stop, maxBodyBytes, limitReading] {
            limitReading();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 300 && status < 400) return;  // a redirect being followed
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > maxBodyBytes) stop();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, tooLarge, stop, maxBodyBytes] {
            if (*tooLarge) return;
            received->append(reply->read(maxBodyBytes + 1 - received->size()));
            if (received->size() > maxBodyBytes) stop();
        });
    }

    auto self = shared_from_this();  // keeps the client until the answer is handled
    auto handled = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [self, reply, timedOut, tooLarge, received, maxBodyBytes, handled, timeoutMs, verb, url,
                      done = std::move(done)]() mutable {
        if (*handled) return;
        *handled = true;
        reply->deleteLater();

        HttpAnswer answer;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (maxBodyBytes >= 0 && !*tooLarge && !*timedOut) {
            received->append(reply->read(maxBodyBytes + 1 - received->size()));  // whatever came with the end
            *tooLarge = received->size() > maxBodyBytes;
        }
        if (*timedOut) {
            answer.failure = HttpFailure::timeout;
            answer.failureText = QStringLiteral("the panel did not answer within %1 s").arg(timeoutMs / 1000.0);
        } else if (*tooLarge) {
            answer.failure = HttpFailure::tooLarge;
            // The network layer inflates a compressed answer as it arrives; the bound counts what it inflates to.
            answer.failureText = !compression(*reply).isEmpty()
                                     ? QStringLiteral("the compressed answer inflates to more than the %1 bytes accepted").arg(maxBodyBytes)
                                     : QStringLiteral("the answer is longer than the %1 bytes accepted").arg(maxBodyBytes);
            answer.status = status.toInt();
        } else if (isTransportError(reply->error()) || !status.isValid() ||
                   (reply->error() != QNetworkReply::NoError && status.toInt() >= 200 && status.toInt() <= 299)) {
            // A success whose body could not be read whole (an answer that would not inflate, say)
            // is no answer either.
            answer.failure = reply->error() == QNetworkReply::NoError ? HttpFailure::protocol : failureKind(reply->error());
            answer.failureText = reply->errorString();
            // The network layer words an answer it could not inflate "Decompression failed: " and
            // often nothing more; the bound above already told one that inflates too far.
            const QByteArray coding = compression(*reply);
            if (!coding.isEmpty() && status.isValid() && !isConnectionError(reply->error()))
                answer.failureText = QStringLiteral("the %1-compressed answer could not be inflated").arg(QString::fromLatin1(coding));
        } else {
            answer.status = status.toInt();
            answer.contentType = reply->rawHeader("Content-Type");
            answer.body = maxBodyBytes >= 0 ? std::move(*received) : reply->readAll();
        }
        if (answer.failure != HttpFailure::none)
            dlog(QStringLiteral("panel: %1 %2 failed: %3")
                     .arg(QString::fromLatin1(verb), url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), answer.failureText));
        done(answer);
        done = nullptr;
        self.reset();
    });
}
