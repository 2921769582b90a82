// A stand-in for the native media core behind the engine's NativeCore seam, for tests where the
// order of the calls is what matters. Every call is recorded as one line of text, "name arg
// arg" (reals in %g form, flags as 1/0, enumerations by name, texts as they are, pixel buffers
// by their byte count). It keeps the core's slot tables the way the core does: 32 sources,
// 32 scenes plus the overlay scenes -2 and -3, 24 layers per scene; pushed pictures set a
// source's width and height. Every other answer is a public field the test sets.
//
// Calls may come from any thread (the engine lists devices off the UI thread); the record and
// the device lists are guarded. Set answers before the engine runs, or from the test's thread
// while nothing else calls.
#pragma once

#include "services/engine/native_core.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <type_traits>
#include <vector>

class RecordingCore final : public NativeCore {
public:
    static constexpr int kSources = 32;
    static constexpr int kScenes = 32;
    static constexpr int kLayersPerScene = 24;

    // The recorded calls, oldest first.
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    // Only the calls whose line starts with one of `prefixes` ("sceneAddLayer", "programSet 3").
    QStringList callsOf(const QStringList& prefixes) const {
        QStringList kept;
        for (const QString& line : calls()) {
            for (const QString& prefix : prefixes) {
                if (line == prefix || line.startsWith(prefix + QLatin1Char(' '))) {
                    kept.append(line);
                    break;
                }
            }
        }
        return kept;
    }
    int countOf(const QString& name) const { return int(callsOf({name}).size()); }
    void clearCalls() {
        QMutexLocker lock(&mutex_);
        calls_.clear();
    }

    // Device lists (guarded: read by the engine off the UI thread).
    void setCaptureDevices(const QStringList& names) { setDevices(true, names); }
    void setPlaybackDevices(const QStringList& names) { setDevices(false, names); }
    // Runs inside every devices() call, on the caller's thread (to see which thread lists).
    std::function<void()> onDevices;
    // Runs first inside every call that waits on the sound server in the real core (init,
    // devices, audioRestart, systemAudio, reopenOutput, systemAudioFollowDefault),
    // on the caller's thread, with the call's name (a test holds device calls there). Set it
    // before the engine runs.
    std::function<void(const char* call)> onDeviceCall;
    // Runs inside every mediaOpen call, on the caller's thread, before it answers (a test holds
    // an open there to make it slow).
    std::function<void(const QString& path)> onMediaOpen;

    // Lifecycle and audio answers.
    bool initAnswer = true;
    QString versionAnswer = QStringLiteral("test-core 1.0");
    QString audioErrorAnswer;
    QString captureDeviceNameAnswer = QStringLiteral("Test microphone");
    bool audioRestartAnswer = true;
    // Off: the sound server does not answer; every call that asks it gives up as the core's does
    // after its bound (lists unread, nothing opened or changed) and soundServerAnswered() says so.
    std::atomic<bool> serverAnswers{true};
    bool hasMicrophoneAnswer = true;
    bool systemAudioAnswer = true;
    // The local output went away under the audio; reopenOutput answers reopenOutputAnswer and,
    // when it succeeds, clears it.
    std::atomic<bool> outputLostAnswer{false};
    bool reopenOutputAnswer = true;
    // The audio device (the mixing clock) runs.
    std::atomic<bool> audioRunningAnswer{true};
    // What systemAudioFollowDefault answers (1 moved, 0 nothing to do, -1 failed); a failure
    // leaves system audio lost, as the core's does.
    std::atomic<int> followDefaultAnswer{0};
    // What microphoneFollowDefault answers (1 moved, 0 nothing to do, -1 failed).
    std::atomic<int> microphoneFollowAnswer{0};
    // The system-audio capture went away under the audio while it was on.
    std::atomic<bool> systemAudioLostAnswer{false};
    std::array<double, 7> levels{};
    double duckAnswer = 0.0;
    std::atomic<int> duckReads{0};
    bool gateOpenAnswer = true;
    QStringList logLines;  // handed out by the next drainLog
    // Players.
    int musicLoadAnswer = 0;
    DeckState musicStateAnswer = DeckState::stopped;
    double musicPositionAnswer = 0.0;
    DeckState jingleStateAnswer = DeckState::stopped;
    DeckState cueStateAnswer = DeckState::stopped;
    DeckState mediaStateAnswer = DeckState::stopped;
    // Canvas: videoConfigure adopts the asked size when videoConfigureAnswer is on.
    bool videoConfigureAnswer = true;
    int width = 1280;
    int height = 720;
    int fps = 30;
    // Capture.
    QStringList cameraNames{QStringLiteral("Test camera")};
    bool cameraStartAnswer = true;
    QString captureErrorAnswer;
    bool screenStartAnswer = true;
    QString encoderNameAnswer = QStringLiteral("libx264");
    // The remaining answers, one per operation.
    int audioSampleRateAnswer{0};
    int audioChannelsAnswer{0};
    double musicDurationAnswer{0.0};
    int jinglePlayAnswer{0};
    int mediaOpenAnswer{0};
    double mediaPositionAnswer{0.0};
    double mediaDurationAnswer{0.0};
    double mediaProbeDurationAnswer{0.0};
    bool programSetAnswer{true};
    double compositorMsAnswer{0.0};
    double encoderLoadAnswer{0.0};
    double outputFpsAnswer{0.0};
    int framesDroppedAnswer{0};
    QStringList displaysAnswer{};
    QList<WindowInfo> windowsAnswer{};
    bool encoderStartAnswer{true};
    QString encoderErrorAnswer{};
    int encoderBitrateAnswer{0};
    int packetCountAnswer{0};
    bool packetsAreAvccAnswer{true};

    // State the fake keeps like the core does.
    std::set<int> liveSources() const { return usedSources_; }
    std::set<int> liveScenes() const { return usedScenes_; }
    // Layer ids of a scene, in the order they were added.
    std::vector<int> layersOf(int scene) const {
        const auto it = layers_.find(scene);
        return it == layers_.end() ? std::vector<int>{} : it->second;
    }
    // Bytes last pushed into a source (empty when none).
    QByteArray pushedPixels(int source) const {
        const auto it = pictures_.find(source);
        return it == pictures_.end() ? QByteArray() : it->second.rgba;
    }

    bool init(int w, int h, int rate) override {
        deviceCall("init");
        record("init", w, h, rate);
        if (!asked()) return false;  // the audio engine's first reading went unanswered
        if (initAnswer) {
            width = w;
            height = h;
            fps = rate;
        }
        return initAnswer;
    }
    QString version() override { return versionAnswer; }
    QStringList drainLog() override {
        record("drainLog");
        QStringList lines = logLines;
        logLines.clear();
        return lines;
    }
    QString audioError() override { return audioErrorAnswer; }
    QString captureDeviceName() override { return captureDeviceNameAnswer; }
    bool hasMicrophone() override { return hasMicrophoneAnswer; }
    DeviceCallAnswer audioRestart() override {
        deviceCall("audioRestart");
        record("audioRestart");
        if (!asked()) return DeviceCallAnswer::noAnswer;
        return audioRestartAnswer ? DeviceCallAnswer::done : DeviceCallAnswer::failed;
    }
    std::optional<QList<AudioDevice>> devices(bool capture) override {
        deviceCall("devices");
        record("devices", capture);
        if (onDevices) onDevices();
        if (!asked()) return std::nullopt;
        QMutexLocker lock(&mutex_);
        return capture ? captureList_ : playbackList_;
    }
    void selectDeviceId(bool capture, const QString& id) override { record("selectDeviceId", capture, id); }
    void silenceSystemAudio() override {
        record("silenceSystemAudio");
        systemAudioOn_ = false;
    }
    int soundServerAnswered() override { return lastAnswered_; }
    // The identity the stand-in gives a listed device of that name.
    static QString idOf(bool capture, const QString& name) {
        return (capture ? QStringLiteral("in.") : QStringLiteral("out.")) + name;
    }
    bool systemAudio(bool on) override {
        deviceCall("systemAudio");
        record("systemAudio", on);
        if (!asked()) return false;
        const bool answer = on ? systemAudioAnswer : true;
        systemAudioOn_ = on && answer;
        if (on && answer) systemAudioLostAnswer = false;
        return answer;
    }
    bool outputLost() override { return outputLostAnswer; }
    bool reopenOutput() override {
        deviceCall("reopenOutput");
        record("reopenOutput");
        if (!asked()) return false;
        if (reopenOutputAnswer) outputLostAnswer = false;
        return reopenOutputAnswer;
    }
    bool systemAudioRunning() override { return systemAudioOn_ && !systemAudioLostAnswer; }
    bool audioRunning() override { return audioRunningAnswer; }
    int systemAudioFollowDefault() override {
        deviceCall("systemAudioFollowDefault");
        record("systemAudioFollowDefault");
        if (!asked()) return -2;
        const int answer = systemAudioOn_ ? followDefaultAnswer.load() : 0;
        if (answer < 0) systemAudioLostAnswer = true;
        return answer;
    }
    int microphoneFollowDefault() override {
        record("microphoneFollowDefault");
        if (!asked()) return -2;
        return microphoneFollowAnswer;
    }
    double level(int bus) override { return bus >= 0 && bus < 7 ? levels[size_t(bus)] : 0.0; }
    bool gateOpen() override { return gateOpenAnswer; }
    double duckAmount() override {
        ++duckReads;  // once per meter reading
        return duckAnswer;
    }

    int musicLoad(const QString& path) override {
        record("musicLoad", path);
        return musicLoadAnswer;
    }
    void musicStop() override {
        record("musicStop");
        musicStateAnswer = DeckState::stopped;
        musicPositionAnswer = 0;
    }
    DeckState musicState() override { return musicStateAnswer; }
    double musicPosition() override { return musicPositionAnswer; }
    DeckState jingleState() override { return jingleStateAnswer; }
    DeckState cueState() override { return cueStateAnswer; }
    DeckState mediaState() override { return mediaStateAnswer; }

    bool videoConfigure(int w, int h, int rate) override {
        record("videoConfigure", w, h, rate);
        if (videoConfigureAnswer) {
            width = w;
            height = h;
            fps = rate;
        }
        return videoConfigureAnswer;
    }
    int videoWidth() override { return width; }
    int videoHeight() override { return height; }
    int videoFps() override { return fps; }

    int sourceCreate(SourceKind kind, const QString& name) override {
        record("sourceCreate", kind, name);
        return takeFree(usedSources_, kSources);
    }
    void sourceDestroy(int source) override {
        record("sourceDestroy", source);
        usedSources_.erase(source);
        pictures_.erase(source);
    }
    int sourceWidth(int source) override {
        const auto it = pictures_.find(source);
        return it == pictures_.end() ? 0 : it->second.w;
    }
    int sourceHeight(int source) override {
        const auto it = pictures_.find(source);
        return it == pictures_.end() ? 0 : it->second.h;
    }
    bool sourcePushRgba(int source, const QByteArray& rgba, int w, int h) override {
        record("sourcePushRgba", source, rgba, w, h);
        if (!usedSources_.count(source) || rgba.size() < qint64(w) * h * 4) return false;
        pictures_[source] = Picture{w, h, rgba};
        return true;
    }

    int sceneCreate(const QString& name) override {
        record("sceneCreate", name);
        return takeFree(usedScenes_, kScenes);
    }
    void sceneDestroy(int scene) override {
        record("sceneDestroy", scene);
        usedScenes_.erase(scene);
        layers_.erase(scene);
    }
    void sceneClear(int scene) override {
        record("sceneClear", scene);
        layers_[scene].clear();
    }
    int sceneAddLayer(int scene, int source, LayerFit fit, double x, double y, double w, double h,
                      double opacity) override {
        record("sceneAddLayer", scene, source, fit, x, y, w, h, opacity);
        const bool sceneExists = scene == -2 || scene == -3 || usedScenes_.count(scene);
        auto& list = layers_[scene];
        if (!sceneExists || !usedSources_.count(source) || list.size() >= size_t(kLayersPerScene)) return -1;
        const int id = nextLayer_[scene]++;
        list.push_back(id);
        return id;
    }
    void layerRemove(int scene, int layer) override {
        record("layerRemove", scene, layer);
        auto& list = layers_[scene];
        list.erase(std::remove(list.begin(), list.end(), layer), list.end());
    }

    int monitorGrab(int target, std::span<uint32_t> pixels, int w, int h, int source) override {
        record("monitorGrab", target, w, h, source);
        if (pixels.size() < size_t(w) * size_t(h)) return -1;
        return 0;
    }
    QStringList cameras() override {
        record("cameras");
        return cameraNames;
    }
    bool cameraStart(int source, int device, int w, int h, int rate) override {
        record("cameraStart", source, device, w, h, rate);
        return cameraStartAnswer;
    }
    QString captureError() override { return captureErrorAnswer; }
    bool screenStart(int source, int mode, int display, qint64 window, int x, int y, int w, int h, int rate,
                     bool cursor) override {
        record("screenStart", source, mode, display, window, x, y, w, h, rate, cursor);
        return screenStartAnswer;
    }
    QString encoderName() override { return encoderNameAnswer; }
    std::optional<EncodedPacket> packetPop() override { return std::nullopt; }

    int audioSampleRate() override {
        record("audioSampleRate");
        return audioSampleRateAnswer;
    }
    int audioChannels() override {
        record("audioChannels");
        return audioChannelsAnswer;
    }
    void busGain(int bus, double gain) override { record("busGain", bus, gain); }
    void busMute(int bus, bool muted) override { record("busMute", bus, muted); }
    void busDelay(int bus, int ms) override { record("busDelay", bus, ms); }
    void setMicGain(double gain) override { record("setMicGain", gain); }
    void setMicMode(MicMode mode) override { record("setMicMode", mode); }
    void setGate(bool on, double thresholdDb) override { record("setGate", on, thresholdDb); }
    void setCompressor(bool on, double thresholdDb, double ratio, double makeupDb) override { record("setCompressor", on, thresholdDb, ratio, makeupDb); }
    void setDucking(double level, int attackMs, int releaseMs) override { record("setDucking", level, attackMs, releaseMs); }
    void monitor(bool on, double volume) override { record("monitor", on, volume); }
    void setMonitorMic(bool on) override { record("setMonitorMic", on); }
    void musicPlay() override { record("musicPlay"); }
    void musicPause() override { record("musicPause"); }
    double musicDuration() override {
        record("musicDuration");
        return musicDurationAnswer;
    }
    void setCrossfadeSeconds(double seconds) override { record("setCrossfadeSeconds", seconds); }
    int jinglePlay(const QString& path) override {
        record("jinglePlay", path);
        return jinglePlayAnswer;
    }
    void cueStop() override { record("cueStop"); }
    int mediaOpen(int source, const QString& path) override {
        record("mediaOpen", source, path);
        if (onMediaOpen) onMediaOpen(path);
        return mediaOpenAnswer;
    }
    void mediaPlay() override { record("mediaPlay"); }
    void mediaPause() override { record("mediaPause"); }
    void mediaStop() override { record("mediaStop"); }
    void mediaSeek(double seconds) override { record("mediaSeek", seconds); }
    void setMediaLoop(bool on) override { record("setMediaLoop", on); }
    double mediaPosition() override {
        record("mediaPosition");
        return mediaPositionAnswer;
    }
    double mediaDuration() override {
        record("mediaDuration");
        return mediaDurationAnswer;
    }
    double mediaProbeDuration(const QString& path) override {
        record("mediaProbeDuration", path);
        return mediaProbeDurationAnswer;
    }
    void sourceSetColor(int source, uint32_t argb) override { record("sourceSetColor", source, argb); }
    void sourceSetScroll(int source, double pixelsPerSecond) override { record("sourceSetScroll", source, pixelsPerSecond); }
    void sourceSetTransform(int source, bool mirror) override { record("sourceSetTransform", source, mirror); }
    void sceneSetBackground(int scene, uint32_t rgb) override { record("sceneSetBackground", scene, rgb); }
    void layerSetCrop(int scene, int layer, double left, double top, double right, double bottom) override { record("layerSetCrop", scene, layer, left, top, right, bottom); }
    void layerSetRadius(int scene, int layer, double radius) override { record("layerSetRadius", scene, layer, radius); }
    void layerSetVisible(int scene, int layer, bool visible) override { record("layerSetVisible", scene, layer, visible); }
    bool programSet(int scene, Transition transition, int durationMs) override {
        record("programSet", scene, transition, durationMs);
        return programSetAnswer;
    }
    void previewSet(int scene) override { record("previewSet", scene); }
    double compositorMs() override {
        record("compositorMs");
        return compositorMsAnswer;
    }
    double encoderLoad() override {
        record("encoderLoad");
        return encoderLoadAnswer;
    }
    double outputFps() override {
        record("outputFps");
        return outputFpsAnswer;
    }
    int framesDropped() override {
        record("framesDropped");
        return framesDroppedAnswer;
    }
    void cameraStop(int source) override { record("cameraStop", source); }
    QStringList displays() override {
        record("displays");
        return displaysAnswer;
    }
    QList<WindowInfo> windows() override {
        record("windows");
        return windowsAnswer;
    }
    void screenStop(int source) override { record("screenStop", source); }
    bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) override {
        record("encoderStart", kbps, audioKbps, keyframeSec, cbr, hardware);
        return encoderStartAnswer;
    }
    void encoderStop() override { record("encoderStop"); }
    QString encoderError() override {
        record("encoderError");
        return encoderErrorAnswer;
    }
    int encoderBitrate() override {
        record("encoderBitrate");
        return encoderBitrateAnswer;
    }
    void setEncoderBitrate(int kbps) override { record("setEncoderBitrate", kbps); }
    void requestKeyframe() override { record("requestKeyframe"); }
    int packetCount() override {
        record("packetCount");
        return packetCountAnswer;
    }
    bool packetsAreAvcc() override {
        record("packetsAreAvcc");
        return packetsAreAvccAnswer;
    }
private:
    struct Picture {
        int w = 0;
        int h = 0;
        QByteArray rgba;
    };

    static QString text(int v) { return QString::number(v); }
    static QString text(qint64 v) { return QString::number(v); }
    static QString text(uint32_t v) { return QStringLiteral("0x") + QString::number(v, 16).toUpper(); }
    static QString text(double v) { return QString::number(v, 'g', 6); }
    static QString text(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }
    static QString text(const QString& v) { return v; }
    static QString text(const QByteArray& v) { return QString::number(v.size()) + QStringLiteral("B"); }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    static QString text(Enum v) {
        const QString full = toString(v);
        return full.mid(full.indexOf(QLatin1Char('.')) + 1);
    }

    void deviceCall(const char* name) {
        if (onDeviceCall) onDeviceCall(name);
    }
    // Asks the sound server (after the hold of a test): whether it answered.
    bool asked() {
        const bool answered = serverAnswers;
        lastAnswered_ = answered ? 1 : 0;
        return answered;
    }

    template <typename... Args>
    void record(const char* name, const Args&... args) {
        QString line = QString::fromLatin1(name);
        ((line += QLatin1Char(' ') + text(args)), ...);
        QMutexLocker lock(&mutex_);
        calls_.append(line);
    }

    void setDevices(bool capture, const QStringList& names) {
        QList<AudioDevice> list;
        for (int i = 0; i < names.size(); ++i) list.append(AudioDevice{i, names[i], idOf(capture, names[i])});
        QMutexLocker lock(&mutex_);
        (capture ? captureList_ : playbackList_) = list;
    }

    static int takeFree(std::set<int>& used, int capacity) {
        for (int id = 0; id < capacity; ++id) {
            if (used.insert(id).second) return id;
        }
        return -1;
    }

    mutable QMutex mutex_;  // guards calls_ and the device lists
    std::atomic<bool> systemAudioOn_{false};  // on after a systemAudio(true) that succeeded
    std::atomic<int> lastAnswered_{1};        // what soundServerAnswered() says
    QStringList calls_;
    QList<AudioDevice> captureList_{AudioDevice{0, QStringLiteral("Test microphone"), QStringLiteral("in.Test microphone")}};
    QList<AudioDevice> playbackList_{AudioDevice{0, QStringLiteral("Test speakers"), QStringLiteral("out.Test speakers")}};
    std::set<int> usedSources_;
    std::set<int> usedScenes_;
    std::map<int, std::vector<int>> layers_;
    std::map<int, int> nextLayer_;
    std::map<int, Picture> pictures_;
};
