#include "services/remote_camera/upgrade_request.h"

#include <QList>

namespace remote_camera {

namespace {

bool headerHasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().toLower() == token) return true;
    return false;
}

}  // namespace

RequestVerdict judgeRequest(const QByteArray& received) {
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) return received.size() > kMaxRequestHeadBytes ? RequestVerdict::notFound : RequestVerdict::incomplete;
    if (end > kMaxRequestHeadBytes) return RequestVerdict::notFound;

    const QList<QByteArray> lines = received.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET") return RequestVerdict::notFound;
    QByteArray path = requestLine[1];
    if (const qsizetype q = path.indexOf('?'); q >= 0) path.truncate(q);
    if (path != "/camera") return RequestVerdict::notFound;

    bool upgradeWebSocket = false;
    bool connectionUpgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "upgrade") upgradeWebSocket = headerHasToken(value, "websocket");
        if (name == "connection") connectionUpgrade = headerHasToken(value, "upgrade");
    }
    return upgradeWebSocket && connectionUpgrade ? RequestVerdict::cameraUpgrade : RequestVerdict::notFound;
}

}  // namespace remote_camera
