// Turns the computer address a person typed on the sending device into the host and port of
// the studio's phone-camera link.
#pragma once

#include <QString>
#include <variant>

namespace remote_camera {

struct SenderHost {
    QString hostAndPort;  // "192.168.1.20:8787"
};
struct SenderAddressError {
    QString text;  // ready to show
};

// Drops a leading "ws://" and anything from the first "/"; adds ":8787" when no port is given.
// A secure "wss://" address, or any other scheme, is refused with a text saying so: the link is
// plain WebSocket only, and quietly changing the scheme would hide that from the person.
std::variant<SenderHost, SenderAddressError> senderHost(const QString& typed);

// The address of the link on a host: "ws://" + host + "/camera".
QString cameraUrl(const SenderHost& host);

}  // namespace remote_camera
