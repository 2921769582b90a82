// The engine's way into the native media core, as an interface: the production code talks to
// the real core through NativeCore::hollin() (the Hollin bindings), and tests put a recording
// stand-in in its place where the order of the calls is what matters.
//
// The operations mirror the bindings one for one (see hollin_bindings/hollin.h for their
// meaning). Unlike the bindings, the real implementation never throws: a missing library or
// export answers like a core that refused (false, -1 for a handle or a status, zero values,
// empty lists), and audioError() then tells why. Any thread may call it.
#pragma once

#include "hollin_bindings/hollin_enums.h"
#include "hollin_bindings/hollin_records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

class NativeCore {
public:
    // What a call that asks the sound server answers when the server did not answer it in the
    // core's bound (the follow-default calls; the others say it by their type).
    static constexpr int kNoAnswer = -2;

    virtual ~NativeCore() = default;

    // The process's native core, through the Hollin bindings.
    static NativeCore& hollin();

    // Lifecycle, log and audio engine.
    virtual bool init(int width, int height, int fps) = 0;
    virtual QString version() = 0;
    virtual QStringList drainLog() = 0;
    virtual QString audioError() = 0;
    virtual QString captureDeviceName() = 0;
    virtual bool hasMicrophone() = 0;
    virtual int audioSampleRate() = 0;
    virtual int audioChannels() = 0;
    // Opens the audio devices again; noAnswer leaves the running devices as they were.
    virtual DeviceCallAnswer audioRestart() = 0;
    virtual bool outputLost() = 0;
    virtual bool reopenOutput() = 0;
    virtual bool systemAudioRunning() = 0;
    // The audio device runs (its mixing clock, with or without microphone and output).
    virtual bool audioRunning() = 0;
    // System audio moved to the new default output's monitor: 1 moved, 0 nothing to do, -1 failed,
    // kNoAnswer unanswered (nothing changed).
    virtual int systemAudioFollowDefault() = 0;
    // "System default" microphone moved to a new default microphone: 1 moved, 0 nothing to do
    // (also when the default input is no listed microphone), -1 failed, kNoAnswer unanswered.
    virtual int microphoneFollowDefault() = 0;
    // The devices as the sound server lists them now; none when it did not answer the reading
    // (the core's lists and choice stay as they were).
    virtual std::optional<QList<AudioDevice>> devices(bool capture) = 0;
    // Records the operator's choice by the device's identity ("" the system default), for the
    // next open whatever list is current then. Never waits.
    virtual void selectDeviceId(bool capture, const QString& id) = 0;
    virtual bool systemAudio(bool on) = 0;
    // System sound leaves the programme at once, whatever device work runs. Never waits.
    virtual void silenceSystemAudio() = 0;
    // Whether the core's latest call to the sound server was answered: 1 yes, 0 it gave up,
    // -1 there is no connection to a server. Never waits.
    virtual int soundServerAnswered() = 0;

    // Mixer.
    virtual void busGain(int bus, double gain) = 0;
    virtual void busMute(int bus, bool muted) = 0;
    virtual void busDelay(int bus, int ms) = 0;
    virtual double level(int bus) = 0;
    virtual void setMicGain(double gain) = 0;
    virtual void setMicMode(MicMode mode) = 0;
    virtual void setGate(bool on, double thresholdDb) = 0;
    virtual void setCompressor(bool on, double thresholdDb, double ratio,
                               double makeupDb) = 0;
    virtual bool gateOpen() = 0;
    virtual void setDucking(double level, int attackMs, int releaseMs) = 0;
    virtual double duckAmount() = 0;
    virtual void monitor(bool on, double volume) = 0;
    virtual void setMonitorMic(bool on) = 0;

    // Audio players.
    virtual int musicLoad(const QString& path) = 0;
    virtual void musicPlay() = 0;
    virtual void musicPause() = 0;
    virtual void musicStop() = 0;
    virtual DeckState musicState() = 0;
    virtual double musicPosition() = 0;
    virtual double musicDuration() = 0;
    virtual void setCrossfadeSeconds(double seconds) = 0;
    virtual int jinglePlay(const QString& path) = 0;
    virtual DeckState jingleState() = 0;
    virtual void cueStop() = 0;
    virtual DeckState cueState() = 0;

    // Media-file player.
    virtual int mediaOpen(int source, const QString& path) = 0;
    virtual void mediaPlay() = 0;
    virtual void mediaPause() = 0;
    virtual void mediaStop() = 0;
    virtual void mediaSeek(double seconds) = 0;
    virtual void setMediaLoop(bool on) = 0;
    virtual DeckState mediaState() = 0;
    virtual double mediaPosition() = 0;
    virtual double mediaDuration() = 0;
    virtual double mediaProbeDuration(const QString& path) = 0;

    // Canvas, sources, scenes and layers.
    virtual bool videoConfigure(int width, int height, int fps) = 0;
    virtual int videoWidth() = 0;
    virtual int videoHeight() = 0;
    virtual int videoFps() = 0;
    virtual int sourceCreate(SourceKind kind, const QString& name) = 0;
    virtual void sourceDestroy(int source) = 0;
    virtual int sourceWidth(int source) = 0;
    virtual int sourceHeight(int source) = 0;
    virtual bool sourcePushRgba(int source, const QByteArray& rgba, int width, int height) = 0;
    virtual void sourceSetColor(int source, uint32_t argb) = 0;
    virtual void sourceSetScroll(int source, double pixelsPerSecond) = 0;
    virtual void sourceSetTransform(int source, bool mirror) = 0;
    virtual int sceneCreate(const QString& name) = 0;
    virtual void sceneDestroy(int scene) = 0;
    virtual void sceneClear(int scene) = 0;
    virtual void sceneSetBackground(int scene, uint32_t rgb) = 0;
    virtual int sceneAddLayer(int scene, int source, LayerFit fit, double x, double y, double w, double h,
                              double opacity) = 0;
    virtual void layerRemove(int scene, int layer) = 0;
    virtual void layerSetCrop(int scene, int layer, double left, double top, double right,
                              double bottom) = 0;
    virtual void layerSetRadius(int scene, int layer, double radius) = 0;
    virtual void layerSetVisible(int scene, int layer, bool visible) = 0;

    // Programme, monitors and statistics.
    virtual bool programSet(int scene, Transition transition, int durationMs) = 0;
    virtual void previewSet(int scene) = 0;
    virtual int monitorGrab(int target, std::span<uint32_t> pixels, int width, int height,
                            int source) = 0;
    // Whether monitorGrab may be called from any thread (the monitors then grab off the UI
    // thread); a core that answers false is only ever called from the UI thread.
    virtual bool grabsFromAnyThread() const { return false; }
    virtual double compositorMs() = 0;
    virtual double encoderLoad() = 0;
    virtual double outputFps() = 0;
    virtual int framesDropped() = 0;

    // Capture.
    virtual QStringList cameras() = 0;
    virtual bool cameraStart(int source, int device, int width, int height, int fps) = 0;
    virtual void cameraStop(int source) = 0;
    virtual QString captureError() = 0;
    virtual QStringList displays() = 0;
    virtual QList<WindowInfo> windows() = 0;
    virtual bool screenStart(int source, int mode, int display, qint64 window, int x, int y, int w, int h,
                             int fps, bool cursor) = 0;
    virtual void screenStop(int source) = 0;

    // Encoder and packets.
    virtual bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr,
                              bool hardware) = 0;
    virtual void encoderStop() = 0;
    virtual QString encoderError() = 0;
    virtual QString encoderName() = 0;
    virtual int encoderBitrate() = 0;
    virtual void setEncoderBitrate(int kbps) = 0;
    virtual void requestKeyframe() = 0;
    virtual int packetCount() = 0;
    virtual bool packetsAreAvcc() = 0;
    virtual std::optional<EncodedPacket> packetPop() = 0;
};
