// The head of an HTTP request that reaches the phone-camera port. Header lines that repeat are
// combined as HTTP says (their values joined by commas, in order), so a "Connection" header
// sent over two lines counts as one.
#pragma once

#include <QByteArray>

namespace remote_camera {

// Longest request head accepted; a longer one is answered 404 and closed.
constexpr int kMaxRequestHeadBytes = 8 * 1024;

enum class RequestVerdict {
    incomplete,     // the blank line that ends the head has not arrived yet
    cameraUpgrade,  // GET /camera (any query) asking for a WebSocket upgrade, version 13, with a key
    notFound,       // anything else, or a head too long
};

struct RequestHead {
    RequestVerdict verdict = RequestVerdict::incomplete;
    QByteArray webSocketKey;  // for an upgrade
    qsizetype headBytes = 0;  // up to and including the blank line, once complete
};

// Judges the bytes received so far.
RequestHead readRequestHead(const QByteArray& received);
inline RequestVerdict judgeRequest(const QByteArray& received) { return readRequestHead(received).verdict; }

// The value of a header once repeated lines are combined: "" when absent.
QByteArray combinedHeader(const QByteArray& head, const QByteArray& name);

// The Sec-WebSocket-Accept answer to a client's key.
QByteArray webSocketAccept(const QByteArray& key);

}  // namespace remote_camera
