// Turns the computer address a person typed on the sending device into the host and port of
// the studio's phone-camera link. The address is accepted as the pairing page shows it
// ("192.168.1.20 : 8787": spaces around ":" do not matter); without a port the link's 8787 is
// meant. Anything else is refused with a text that names what is wrong.
#pragma once

#include <QString>
#include <variant>

namespace remote_camera {

struct SenderHost {
    QString hostAndPort;  // "192.168.1.20:8787"
};
struct SenderAddressError {
    QString text;  // ready to show, in the interface language
};

// Drops a leading "ws://" and anything from the first "/"; a secure "wss://" address, or any
// other scheme, is refused with a text saying so: the link is plain WebSocket only, and quietly
// changing the scheme would hide that from the person.
std::variant<SenderHost, SenderAddressError> senderHost(const QString& typed);

// The address of the link on a host: "ws://" + host + "/camera".
QString cameraUrl(const SenderHost& host);

}  // namespace remote_camera
