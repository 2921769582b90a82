// Stopping the private PulseAudio daemon of scripts/with-pulse.sh (SIGSTOP) for a part of a test,
// as a sound server that stops answering does. The daemon is found by the credentials of its
// socket (PULSE_SERVER), and is always continued: at the end of the scope, whatever the test did.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace pulse_server_stall {

// The daemon's process: the peer of a connection to its socket; -1 when there is none.
inline pid_t serverPid() {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || std::strncmp(server, "unix:", 5) != 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = server + 5;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    pid_t pid = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0) pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

// The daemon stopped from construction until resume() or the end of the scope.
class Stall {
public:
    Stall() : pid_(serverPid()) { stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0; }
    ~Stall() { resume(); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;

    bool stopped() const { return stopped_; }
    void resume() {
        if (stopped_) ::kill(pid_, SIGCONT);
        stopped_ = false;
    }

private:
    pid_t pid_ = -1;
    bool stopped_ = false;
};

}  // namespace pulse_server_stall
