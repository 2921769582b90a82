// The application's way into the native media core: static operations, each a thin wrapper
// over one export (or a short sequence of them) with its values converted:
//  - a flag goes as 1/0, an enumeration as its position;
//  - a status result is true when the core answers 0, a yes/no query when it answers 1;
//  - texts are UTF-8 both ways and "" means none;
//  - handles and the core's other status integers come back unchanged.
// Every operation may throw HollinLibraryError (the library is missing) or HollinExportError
// (it lacks the export); the core's own failures come back as values, never as errors.
// Any thread may call them; the core does its own locking.
#pragma once

#include "hollin_bindings/hollin_enums.h"
#include "hollin_bindings/hollin_error.h"
#include "hollin_bindings/hollin_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

class Hollin {
public:
    Hollin() = delete;

    // Lifecycle, log and audio engine.
    static bool init(int width, int height, int fps);  // always 48000 Hz stereo
    // Stops what the core runs (compositor, audio, encoder) at the studio's end; nothing when the
    // library was never opened by this process (it is not opened for this).
    static void shutdown();
    static QString version();
    static QStringList drainLog();  // the waiting lines, oldest first
    static QString audioError();
    static QString captureDeviceName();
    static bool hasMicrophone();
    static int audioSampleRate();
    static int audioChannels();
    static DeviceCallAnswer audioRestart();
    static bool outputLost();          // the local output went away under the running audio
    static bool reopenOutput();        // a lost output on the default output again
    static bool systemAudioRunning();  // the system-audio capture runs (not lost)
    static bool audioRunning();        // the audio device (the mixing clock) is open
    // System audio moved to the monitor of a new default output: 1 moved, 0 nothing to do, -1 failed.
    static int systemAudioFollowDefault();
    // "System default" microphone moved to a new default microphone: 1 moved, 0 nothing to do, -1 failed.
    static int microphoneFollowDefault();
    // Refreshes the core's lists first; none when the sound server did not answer the reading
    // (the core's lists stay as they were).
    static std::optional<QList<AudioDevice>> devices(bool capture);
    static void selectDevice(bool capture, int index);  // index -1: the system default
    // The choice by the device's identity ("" the system default); never waits.
    static void selectDeviceId(bool capture, const QString& id);
    static bool systemAudio(bool on);
    // System sound leaves the programme at once; never waits (the capture closes with systemAudio(false)).
    static void silenceSystemAudio();
    // 1 when the core's latest call to the sound server was answered, 0 when it gave up, -1 with
    // no connection to a server; never waits.
    static int soundServerAnswered();

    // Mixer.
    static void busGain(int bus, double gain);
    static void busMute(int bus, bool muted);
    static void busDelay(int bus, int ms);
    static double level(int bus);
    static void setMicGain(double gain);
    static void setMicMode(MicMode mode);
    static void setGate(bool on, double thresholdDb);
    static void setCompressor(bool on, double thresholdDb, double ratio, double makeupDb);
    static bool gateOpen();
    static void setDucking(double level, int attackMs, int releaseMs);
    static double duckAmount();
    static void monitor(bool on, double volume);
    static void setMonitorMic(bool on);

    // Audio players. Loads answer the core's status: 0, -1, or -2 when the file cannot be opened.
    static int musicLoad(const QString& path);
    static void musicPlay();
    static void musicPause();
    static void musicStop();
    static DeckState musicState();
    static double musicPosition();  // seconds
    static double musicDuration();  // seconds
    static void setCrossfadeSeconds(double seconds);
    static int jinglePlay(const QString& path);  // full gain, ducking the bed
    static DeckState jingleState();
    static void cueStop();
    static DeckState cueState();

    // Media-file player.
    static int mediaOpen(int source, const QString& path);
    static void mediaPlay();
    static void mediaPause();
    static void mediaStop();
    static void mediaSeek(double seconds);
    static void setMediaLoop(bool on);
    static DeckState mediaState();
    static double mediaPosition();
    static double mediaDuration();
    static double mediaProbeDuration(const QString& path);  // seconds, -1 when unreadable

    // Canvas, sources, scenes and layers. Creations answer a handle, negative on failure.
    static bool videoConfigure(int width, int height, int fps);
    static int videoWidth();
    static int videoHeight();
    static int videoFps();
    static int sourceCreate(SourceKind kind, const QString& name);
    static void sourceDestroy(int source);
    static int sourceWidth(int source);
    static int sourceHeight(int source);
    // R, G, B, A bytes, rows of width × 4; refused (false) when `rgba` is shorter than that.
    static bool sourcePushRgba(int source, const QByteArray& rgba, int width, int height);
    static void sourceSetColor(int source, uint32_t argb);
    static void sourceSetScroll(int source, double pixelsPerSecond);  // looping
    static void sourceSetTransform(int source, bool mirror);
    static int sceneCreate(const QString& name);
    static void sceneDestroy(int scene);
    static void sceneClear(int scene);
    static void sceneSetBackground(int scene, uint32_t rgb);
    static int sceneAddLayer(int scene, int source, LayerFit fit, double x = 0, double y = 0,
                             double w = 1, double h = 1, double opacity = 1);
    static void layerRemove(int scene, int layer);
    static void layerSetCrop(int scene, int layer, double left, double top, double right, double bottom);
    static void layerSetRadius(int scene, int layer, double radius);
    static void layerSetVisible(int scene, int layer, bool visible);

    // Programme, monitors and statistics.
    static bool programSet(int scene, Transition transition = Transition::cut, int durationMs = 0);
    static void previewSet(int scene);
    // Fills the caller's pixels; the core's answer (1 new picture, 0 unchanged, -1 failed).
    // -1 without calling the core when `pixels` holds fewer than width × height values.
    static int monitorGrab(int target, std::span<uint32_t> pixels, int width, int height, int source);
    static double compositorMs();
    static double encoderLoad();
    static double outputFps();
    static int framesDropped();

    // Capture.
    static QStringList cameras();
    static bool cameraStart(int source, int device, int width, int height, int fps);
    static void cameraStop(int source);
    static QString captureError();
    static QStringList displays();
    static QList<WindowInfo> windows();
    static bool screenStart(int source, int mode, int display, qint64 window, int x, int y, int w,
                            int h, int fps, bool cursor);
    static void screenStop(int source);

    // Encoder and packets.
    static bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware);
    static void encoderStop();
    static QString encoderError();
    static QString encoderName();
    static int encoderBitrate();  // kbps
    static void setEncoderBitrate(int kbps);
    static void requestKeyframe();
    static int packetCount();
    // The descriptor that becomes readable when a packet arrives in an empty queue (see
    // qmx_pkt_wait_fd); -1 when the core has none.
    static int packetWaitFd();
    static bool packetsAreAvcc();
    // The oldest queued packet, or none when the queue is empty.
    static std::optional<EncodedPacket> packetPop();
};
