// A connection to the sound server through the PulseAudio client library (which also serves
// PipeWire desktops): a threaded main loop whose thread runs every stream callback, the
// context, and the server's device lists.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_threaded_mainloop;

struct AudioDeviceEntry {
    std::string id;    // the server's device name: the identity that survives re-enumeration
    std::string name;  // what the operator sees (the device description), at most 255 bytes
    bool isDefault = false;
};

struct AudioDeviceLists {
    std::vector<AudioDeviceEntry> playback;  // sinks
    std::vector<AudioDeviceEntry> capture;   // sources that are not monitors of a sink
};

class PulseContext {
public:
    PulseContext() = default;
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Starts the loop thread and connects to the server named by the environment (never
    // spawning one); false with the library's reason when no server answers.
    bool connect(const char* clientName, std::string& reason);
    void disconnect();
    // Connected and not failed since.
    bool ready() const;
    // How the latest wait on the server ended, never waiting: 0 given up after the bound (the
    // server holds the connection, or its socket, but says nothing), else 1 when connected and
    // -1 without a connection.
    int answered() const;

    bool enumerate(AudioDeviceLists& lists, std::string& reason);
    // The monitor source of the server's default sink (what the system plays).
    bool defaultSinkMonitor(std::string& sourceId, std::string& reason);

    // The library's text for the context's last error.
    std::string lastError() const;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the loop lock held: waits until `done` is true or `timeoutMs` passed; `done`'s value.
    // Noted as the latest answer (answered() reads it).
    bool waitLocked(const std::function<bool()>& done, int timeoutMs);

private:
    static void onState(pa_context* context, void* user);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Written under the loop lock (or with the loop stopped), read from any thread.
    std::atomic<bool> connected_{false};
    std::atomic<bool> lastAnswered_{true};
};

// Holds the loop lock of a context for its scope (not on the loop thread itself).
class PulseLock {
public:
    explicit PulseLock(pa_threaded_mainloop* loop);
    ~PulseLock();
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;

private:
    pa_threaded_mainloop* loop_ = nullptr;
};
