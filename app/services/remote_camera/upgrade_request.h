// The head of an HTTP request that reaches the phone-camera port, read before anything is
// consumed from the socket so that an upgrade can be handed on untouched.
#pragma once

#include <QByteArray>

namespace remote_camera {

// Longest request head accepted; a longer one is answered 404 and closed.
constexpr int kMaxRequestHeadBytes = 8 * 1024;

enum class RequestVerdict {
    incomplete,     // the blank line that ends the head has not arrived yet
    cameraUpgrade,  // GET /camera (any query) asking for a WebSocket upgrade
    notFound,       // anything else, or a head too long
};

// Judges the bytes received so far.
RequestVerdict judgeRequest(const QByteArray& received);

}  // namespace remote_camera
