/*
 * Decides from the bytes received so far whether a request is a WebSocket upgrade for the camera.
 * readRequestHead keeps nothing between calls, so it needs the whole request from its first byte
 * each time. Once the blank line is there, the request line and headers are checked in turn, and
 * the verdict stays notFound until the last check passes. webSocketAccept turns the key found into
 * the answer's value.
 */
#include "services/remote_camera/upgrade_request.h"

#include <QCryptographicHash>
#include <QList>

namespace remote_camera {

namespace {

// `token` must be given in lower case, since only the value is lowered: "keep-alive, Upgrade"
// contains "upgrade".
bool hasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().toLower() == token) return true;
    return false;
}

}  // namespace

QByteArray combinedHeader(const QByteArray& head, const QByteArray& name) {
    const QByteArray wanted = name.toLower();
    QList<QByteArray> values;
    bool continuing = false;
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        // A line starting with white space continues the header before it.
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t')) {
            // `continuing` is true only while the latest header was the wanted one, so folded
            // lines of other headers are dropped.
            if (continuing && !values.isEmpty()) values.last() += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        continuing = colon > 0 && line.left(colon).trimmed().toLower() == wanted;
        if (continuing) values.append(line.mid(colon + 1).trimmed());
    }
    return values.join(", ");
}

RequestHead readRequestHead(const QByteArray& received) {
    RequestHead result;
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without this limit a head that never ends would stay incomplete however much arrived.
        result.verdict = received.size() > kMaxRequestHeadBytes ? RequestVerdict::notFound : RequestVerdict::incomplete;
        return result;
    }
    result.headBytes = end + 4;
    result.verdict = RequestVerdict::notFound;
    // A long head can arrive complete in one piece, so the limit is tested here too.
    if (end > kMaxRequestHeadBytes) return result;

    const QByteArray head = received.left(end);
    const QList<QByteArray> requestLine = head.left(head.indexOf('\n')).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET") return result;
    QByteArray path = requestLine[1];
    if (const qsizetype q = path.indexOf('?'); q >= 0) path.truncate(q);
    if (path != "/camera") return result;

    if (!hasToken(combinedHeader(head, "upgrade"), "websocket")) return result;
    if (!hasToken(combinedHeader(head, "connection"), "upgrade")) return result;
    if (!hasToken(combinedHeader(head, "sec-websocket-version"), "13")) return result;
    const QByteArray key = combinedHeader(head, "sec-websocket-key");
    // An absent key decodes to 0 bytes and is refused here as well.
    if (QByteArray::fromBase64(key).size() != 16) return result;
    result.webSocketKey = key;
    result.verdict = RequestVerdict::cameraUpgrade;
    return result;
}

QByteArray webSocketAccept(const QByteArray& key) {
    // RFC 6455 fixes this constant. The key is hashed as the text sent, not as its 16 decoded
    // bytes.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

}  // namespace remote_camera
