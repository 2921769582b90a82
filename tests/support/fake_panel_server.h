// A small HTTP/1.1 server on 127.0.0.1 that stands in for the panel service in tests. Every
// request is recorded (method, path, headers in their order, body) and answered by a handler the
// test sets. The handler can also close the connection without answering, or stay silent (to
// exercise time limits). Runs on the test's event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>

// One parsed request, as serve() fills it. Header names keep the case they were sent in, and the
// lookups below ignore it.
struct FakeRequest {
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers;  // in the order they arrived
    QByteArray body;

    // The value of the first header of that name (case-insensitive); empty when missing.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [n, v] : headers)
            if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
        // A header sent with an empty value gives the same answer, so hasHeader() is needed to
        // tell the two apart.
        return {};
    }
    bool hasHeader(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
    // Position of a header among the headers; -1 when missing.
    int headerIndex(const QByteArray& name) const {
        for (int i = 0; i < headers.size(); ++i)
            if (headers[i].first.compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
};

struct FakeResponse {
    // What serve() does with the connection: write the response, abort the connection, or write
    // nothing and leave it open.
    enum class Action { answer, close, silent };
    Action action = Action::answer;
    int status = 200;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body = "{}";

    static FakeResponse json(int status, const QByteArray& body) {
        FakeResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
    static FakeResponse html(int status, const QByteArray& body) {
        FakeResponse r = json(status, body);
        r.contentType = "text/html; charset=utf-8";
        return r;
    }
    static FakeResponse closeConnection() {
        FakeResponse r;
        r.action = Action::close;
        return r;
    }
    static FakeResponse silent() {
        FakeResponse r;
        r.action = Action::silent;
        return r;
    }
};

class FakePanelServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    FakePanelServer() {
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide; port() reads the one chosen.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each connection has its own buffer, kept alive by the readyRead lambda, because
                // a request may arrive in several pieces.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                // The deletion is deferred because abort() in serve() can emit disconnected while
                // the socket is still in use further up the stack.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Without a handler, every request gets the default response: status 200 with the JSON body
    // "{}".
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    const QList<FakeRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

private:
    // Takes each complete request off the front of the buffer and answers it, in order. An
    // incomplete one stays there until the next readyRead calls this again.
    void serve(QTcpSocket* socket, QByteArray& buffer) {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            FakeRequest request;
            // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the path "/a?b=1", query included;
            // value() yields an empty string for a missing part.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0) continue;
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }
            // A missing Content-Length converts to 0, so the request has no body.
            length = request.header("Content-Length").toLongLong();
            // With headEnd 50 and a length of 10, 64 bytes must be there: the head, the 4-byte
            // blank-line mark and the body. Until then nothing is removed, and the head is parsed
            // again next time.
            if (buffer.size() < headEnd + 4 + length) return;
            request.body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            // Recorded before the handler runs, so requests that are closed on or left silent are
            // listed too.
            requests_.append(request);

            const FakeResponse response = handler_ ? handler_(request) : FakeResponse();
            if (response.action == FakeResponse::Action::close) {
                socket->abort();
                return;
            }
            // Later requests on the same connection are still read and answered.
            if (response.action == FakeResponse::Action::silent) continue;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
            for (const auto& [n, v] : response.headers) out += n + ": " + v + "\r\n";
            // The length is counted from the body, so the client can tell where the response ends
            // while the connection stays open.
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
            socket->write(out);
        }
    }

    QTcpServer server_;
    Handler handler_;
    QList<FakeRequest> requests_;
};
