/*
 * Passes the operations of NativeCore straight to the Hollin bindings with the same arguments, so
 * that the rest of the engine never has to catch a HollinError. Calls with an answer go through
 * guarded(), the others through guardedVoid(); both turn the exception into a stored text, and
 * guarded() also returns a fallback chosen per operation. That text, bindingError_, is the only
 * state kept here, shared by all callers and threads behind mutex_. The next successful call
 * erases it, and audioError() combines it with the core's own error text.
 */
#include "services/engine/native_core.h"

#include "hollin_bindings/hollin.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Forwards every operation to the Hollin bindings. A binding failure (the library or one of its
// exports is missing) becomes the answer of a core that refused, and its text is what
// audioError() reports until the library answers again.
class HollinCore final : public NativeCore {
public:
    bool init(int width, int height, int fps) override {
        return guarded<bool>([&] { return Hollin::init(width, height, fps); }, {});
    }
    QString version() override {
        return guarded<QString>([&] { return Hollin::version(); }, {});
    }
    QStringList drainLog() override {
        return guarded<QStringList>([&] { return Hollin::drainLog(); }, {});
    }
    // Not part of the interface: audioError() needs the core's own text apart from the binding's.
    // It goes through guarded(), so it takes mutex_ itself and must not be called with the lock
    // held.
    QString audioErrorFromCore() {
        return guarded<QString>([&] { return Hollin::audioError(); }, {});
    }
    QString captureDeviceName() override {
        return guarded<QString>([&] { return Hollin::captureDeviceName(); }, {});
    }
    bool hasMicrophone() override {
        return guarded<bool>([&] { return Hollin::hasMicrophone(); }, {});
    }
    int audioSampleRate() override {
        return guarded<int>([&] { return Hollin::audioSampleRate(); }, {});
    }
    int audioChannels() override {
        return guarded<int>([&] { return Hollin::audioChannels(); }, {});
    }
    DeviceCallAnswer audioRestart() override {
        // The fallback is failed and not noAnswer, because noAnswer promises that the running
        // devices were left as they were, and a call that never got an answer from the library
        // cannot promise that.
        return guarded<DeviceCallAnswer>([&] { return Hollin::audioRestart(); }, DeviceCallAnswer::failed);
    }
    bool outputLost() override {
        return guarded<bool>([&] { return Hollin::outputLost(); }, {});
    }
    bool reopenOutput() override {
        return guarded<bool>([&] { return Hollin::reopenOutput(); }, {});
    }
    bool systemAudioRunning() override {
        return guarded<bool>([&] { return Hollin::systemAudioRunning(); }, {});
    }
    bool audioRunning() override {
        return guarded<bool>([&] { return Hollin::audioRunning(); }, {});
    }
    int systemAudioFollowDefault() override {
        // A binding failure answers 0 here and in microphoneFollowDefault(), which callers read as
        // nothing to do; kNoAnswer stays reserved for a sound server that did not answer.
        return guarded<int>([&] { return Hollin::systemAudioFollowDefault(); }, {});
    }
    int microphoneFollowDefault() override {
        return guarded<int>([&] { return Hollin::microphoneFollowDefault(); }, {});
    }
    std::optional<QList<AudioDevice>> devices(bool capture) override {
        // The fallback is an optional that holds an empty list, not an empty optional. Callers
        // read an empty optional as a sound server that did not answer, while a missing library
        // reads as a machine without devices. Writing {} here would swap the one meaning for the
        // other.
        return guarded<std::optional<QList<AudioDevice>>>([&] { return Hollin::devices(capture); },
                                                          QList<AudioDevice>());
    }
    void selectDeviceId(bool capture, const QString& id) override {
        guardedVoid([&] { Hollin::selectDeviceId(capture, id); });
    }
    bool systemAudio(bool on) override {
        return guarded<bool>([&] { return Hollin::systemAudio(on); }, {});
    }
    void silenceSystemAudio() override {
        // Nothing in this class makes the call wait for other work: mutex_ is not held while a
        // call is inside the core, so a long audioRestart() on another thread does not hold this
        // one up here.
        guardedVoid([&] { Hollin::silenceSystemAudio(); });
    }
    int soundServerAnswered() override {
        // Falls back to -1, no connection to a server. The 0 that {} would give means that the
        // server was asked and the core gave up.
        return guarded<int>([&] { return Hollin::soundServerAnswered(); }, -1);
    }
    void busGain(int bus, double gain) override {
        guardedVoid([&] { Hollin::busGain(bus, gain); });
    }
    void busMute(int bus, bool muted) override {
        guardedVoid([&] { Hollin::busMute(bus, muted); });
    }
    void busDelay(int bus, int ms) override {
        guardedVoid([&] { Hollin::busDelay(bus, ms); });
    }
    double level(int bus) override {
        // A failed reading is 0, the same as silence, so the meters fall to zero and need no error
        // path of their own.
        return guarded<double>([&] { return Hollin::level(bus); }, {});
    }
    void setMicGain(double gain) override {
        guardedVoid([&] { Hollin::setMicGain(gain); });
    }
    void setMicMode(MicMode mode) override {
        guardedVoid([&] { Hollin::setMicMode(mode); });
    }
    void setGate(bool on, double thresholdDb) override {
        guardedVoid([&] { Hollin::setGate(on, thresholdDb); });
    }
    void setCompressor(bool on, double thresholdDb, double ratio, double makeupDb) override {
        guardedVoid([&] { Hollin::setCompressor(on, thresholdDb, ratio, makeupDb); });
    }
    bool gateOpen() override {
        // A failure reads as a closed gate, while Meters starts with gateOpen true. With the
        // library missing, the first Meters::refresh() therefore emits changed() once, and later
        // ones see false and zeros again and stay quiet.
        return guarded<bool>([&] { return Hollin::gateOpen(); }, {});
    }
    void setDucking(double level, int attackMs, int releaseMs) override {
        guardedVoid([&] { Hollin::setDucking(level, attackMs, releaseMs); });
    }
    double duckAmount() override {
        return guarded<double>([&] { return Hollin::duckAmount(); }, {});
    }
    void monitor(bool on, double volume) override {
        guardedVoid([&] { Hollin::monitor(on, volume); });
    }
    void setMonitorMic(bool on) override {
        guardedVoid([&] { Hollin::setMonitorMic(on); });
    }
    int musicLoad(const QString& path) override {
        // -1 is the interface's refusal for handles and statuses, so it is spelled out here and in
        // the other calls of that kind; {} would answer 0.
        return guarded<int>([&] { return Hollin::musicLoad(path); }, -1);
    }
    void musicPlay() override {
        guardedVoid([&] { Hollin::musicPlay(); });
    }
    void musicPause() override {
        guardedVoid([&] { Hollin::musicPause(); });
    }
    void musicStop() override {
        guardedVoid([&] { Hollin::musicStop(); });
    }
    DeckState musicState() override {
        // The fallback is a value-initialised DeckState, here and for the jingle, cue and media
        // decks, so what a missing library reports for a deck follows from that type's default
        // value.
        return guarded<DeckState>([&] { return Hollin::musicState(); }, {});
    }
    double musicPosition() override {
        return guarded<double>([&] { return Hollin::musicPosition(); }, {});
    }
    double musicDuration() override {
        return guarded<double>([&] { return Hollin::musicDuration(); }, {});
    }
    void setCrossfadeSeconds(double seconds) override {
        guardedVoid([&] { Hollin::setCrossfadeSeconds(seconds); });
    }
    int jinglePlay(const QString& path) override {
        return guarded<int>([&] { return Hollin::jinglePlay(path); }, -1);
    }
    DeckState jingleState() override {
        return guarded<DeckState>([&] { return Hollin::jingleState(); }, {});
    }
    void cueStop() override {
        guardedVoid([&] { Hollin::cueStop(); });
    }
    DeckState cueState() override {
        return guarded<DeckState>([&] { return Hollin::cueState(); }, {});
    }
    int mediaOpen(int source, const QString& path) override {
        return guarded<int>([&] { return Hollin::mediaOpen(source, path); }, -1);
    }
    void mediaPlay() override {
        guardedVoid([&] { Hollin::mediaPlay(); });
    }
    void mediaPause() override {
        guardedVoid([&] { Hollin::mediaPause(); });
    }
    void mediaStop() override {
        guardedVoid([&] { Hollin::mediaStop(); });
    }
    void mediaSeek(double seconds) override {
        guardedVoid([&] { Hollin::mediaSeek(seconds); });
    }
    void setMediaLoop(bool on) override {
        guardedVoid([&] { Hollin::setMediaLoop(on); });
    }
    DeckState mediaState() override {
        return guarded<DeckState>([&] { return Hollin::mediaState(); }, {});
    }
    double mediaPosition() override {
        return guarded<double>([&] { return Hollin::mediaPosition(); }, {});
    }
    double mediaDuration() override {
        return guarded<double>([&] { return Hollin::mediaDuration(); }, {});
    }
    double mediaProbeDuration(const QString& path) override {
        // The -1 becomes -1.0 because T is given as double. It keeps a failed probe apart from a
        // duration of 0, unlike mediaDuration(), which falls back to 0.
        return guarded<double>([&] { return Hollin::mediaProbeDuration(path); }, -1);
    }
    bool videoConfigure(int width, int height, int fps) override {
        return guarded<bool>([&] { return Hollin::videoConfigure(width, height, fps); }, {});
    }
    int videoWidth() override {
        // The size and rate read 0 when the library fails, so a caller that divides by them has to
        // check first.
        return guarded<int>([&] { return Hollin::videoWidth(); }, {});
    }
    int videoHeight() override {
        return guarded<int>([&] { return Hollin::videoHeight(); }, {});
    }
    int videoFps() override {
        return guarded<int>([&] { return Hollin::videoFps(); }, {});
    }
    int sourceCreate(SourceKind kind, const QString& name) override {
        return guarded<int>([&] { return Hollin::sourceCreate(kind, name); }, -1);
    }
    void sourceDestroy(int source) override {
        guardedVoid([&] { Hollin::sourceDestroy(source); });
    }
    int sourceWidth(int source) override {
        // A failed reading gives 0 by 0, which overlayRect() handles as an overlay without a
        // picture.
        return guarded<int>([&] { return Hollin::sourceWidth(source); }, {});
    }
    int sourceHeight(int source) override {
        return guarded<int>([&] { return Hollin::sourceHeight(source); }, {});
    }
    bool sourcePushRgba(int source, const QByteArray& rgba, int width, int height) override {
        return guarded<bool>([&] { return Hollin::sourcePushRgba(source, rgba, width, height); }, {});
    }
    void sourceSetColor(int source, uint32_t argb) override {
        guardedVoid([&] { Hollin::sourceSetColor(source, argb); });
    }
    void sourceSetScroll(int source, double pixelsPerSecond) override {
        guardedVoid([&] { Hollin::sourceSetScroll(source, pixelsPerSecond); });
    }
    void sourceSetTransform(int source, bool mirror) override {
        guardedVoid([&] { Hollin::sourceSetTransform(source, mirror); });
    }
    int sceneCreate(const QString& name) override {
        return guarded<int>([&] { return Hollin::sceneCreate(name); }, -1);
    }
    void sceneDestroy(int scene) override {
        guardedVoid([&] { Hollin::sceneDestroy(scene); });
    }
    void sceneClear(int scene) override {
        guardedVoid([&] { Hollin::sceneClear(scene); });
    }
    void sceneSetBackground(int scene, uint32_t rgb) override {
        guardedVoid([&] { Hollin::sceneSetBackground(scene, rgb); });
    }
    int sceneAddLayer(int scene, int source, LayerFit fit, double x, double y, double w, double h,
                      double opacity) override {
        // Five doubles follow each other in this call, so two swapped arguments would still
        // compile; keep the order equal to the declaration when editing.
        return guarded<int>([&] { return Hollin::sceneAddLayer(scene, source, fit, x, y, w, h, opacity); },
                            -1);
    }
    void layerRemove(int scene, int layer) override {
        guardedVoid([&] { Hollin::layerRemove(scene, layer); });
    }
    void layerSetCrop(int scene, int layer, double left, double top, double right, double bottom) override {
        guardedVoid([&] { Hollin::layerSetCrop(scene, layer, left, top, right, bottom); });
    }
    void layerSetRadius(int scene, int layer, double radius) override {
        guardedVoid([&] { Hollin::layerSetRadius(scene, layer, radius); });
    }
    void layerSetVisible(int scene, int layer, bool visible) override {
        guardedVoid([&] { Hollin::layerSetVisible(scene, layer, visible); });
    }
    bool programSet(int scene, Transition transition, int durationMs) override {
        return guarded<bool>([&] { return Hollin::programSet(scene, transition, durationMs); }, {});
    }
    void previewSet(int scene) override {
        guardedVoid([&] { Hollin::previewSet(scene); });
    }
    int monitorGrab(int target, std::span<uint32_t> pixels, int width, int height, int source) override {
        // The span is only a view: the caller owns the pixels and must keep them alive during the
        // call. When the binding fails, this code writes nothing to them, so after -1 the buffer
        // must not be taken for a new picture.
        return guarded<int>([&] { return Hollin::monitorGrab(target, pixels, width, height, source); }, -1);
    }
    // The core's grab takes its own locks.
    bool grabsFromAnyThread() const override { return true; }
    double compositorMs() override {
        return guarded<double>([&] { return Hollin::compositorMs(); }, {});
    }
    double encoderLoad() override {
        return guarded<double>([&] { return Hollin::encoderLoad(); }, {});
    }
    double outputFps() override {
        return guarded<double>([&] { return Hollin::outputFps(); }, {});
    }
    int framesDropped() override {
        return guarded<int>([&] { return Hollin::framesDropped(); }, {});
    }
    QStringList cameras() override {
        return guarded<QStringList>([&] { return Hollin::cameras(); }, {});
    }
    bool cameraStart(int source, int device, int width, int height, int fps) override {
        return guarded<bool>([&] { return Hollin::cameraStart(source, device, width, height, fps); }, {});
    }
    void cameraStop(int source) override {
        guardedVoid([&] { Hollin::cameraStop(source); });
    }
    QString captureError() override {
        // Only the core's own text. When the binding itself fails, this is empty and the reason is
        // in bindingError_, not here; encoderError() behaves the same way.
        return guarded<QString>([&] { return Hollin::captureError(); }, {});
    }
    QStringList displays() override {
        return guarded<QStringList>([&] { return Hollin::displays(); }, {});
    }
    QList<WindowInfo> windows() override {
        return guarded<QList<WindowInfo>>([&] { return Hollin::windows(); }, {});
    }
    bool screenStart(int source, int mode, int display, qint64 window, int x, int y, int w, int h, int fps,
                     bool cursor) override {
        return guarded<bool>(
            [&] { return Hollin::screenStart(source, mode, display, window, x, y, w, h, fps, cursor); }, {});
    }
    void screenStop(int source) override {
        guardedVoid([&] { Hollin::screenStop(source); });
    }
    bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) override {
        return guarded<bool>(
            [&] { return Hollin::encoderStart(kbps, audioKbps, keyframeSec, cbr, hardware); }, {});
    }
    void encoderStop() override {
        guardedVoid([&] { Hollin::encoderStop(); });
    }
    QString encoderError() override {
        return guarded<QString>([&] { return Hollin::encoderError(); }, {});
    }
    QString encoderName() override {
        return guarded<QString>([&] { return Hollin::encoderName(); }, {});
    }
    int encoderBitrate() override {
        return guarded<int>([&] { return Hollin::encoderBitrate(); }, {});
    }
    void setEncoderBitrate(int kbps) override {
        guardedVoid([&] { Hollin::setEncoderBitrate(kbps); });
    }
    void requestKeyframe() override {
        guardedVoid([&] { Hollin::requestKeyframe(); });
    }
    int packetCount() override {
        return guarded<int>([&] { return Hollin::packetCount(); }, {});
    }
    bool packetsAreAvcc() override {
        return guarded<bool>([&] { return Hollin::packetsAreAvcc(); }, {});
    }
    std::optional<EncodedPacket> packetPop() override {
        // Here {} is an empty optional, the same answer as no packet, so a loop that pops until
        // nothing comes also ends when the library fails.
        return guarded<std::optional<EncodedPacket>>([&] { return Hollin::packetPop(); }, {});
    }
    QString audioError() override {
        // Asked before the lock is taken: the query runs through guarded(), which locks mutex_ on
        // its own, and a plain QMutex is not recursive, so asking under the lock would deadlock.
        // If the query fails, core is empty and the text just stored is returned. If it succeeds,
        // it has cleared the stored text, and core is returned unless another thread stored a
        // failure in between.
        const QString core = audioErrorFromCore();
        QMutexLocker lock(&mutex_);
        return bindingError_.isEmpty() ? core : bindingError_;
    }

private:
    // Returns the call's answer, or fallback when it throws HollinError. Callers name T because it
    // cannot be deduced from a {} fallback; {} then means false, 0, an empty string or list, or an
    // empty optional. The lambdas may capture by reference since the call has finished when this
    // returns.
    template <typename T, typename Call>
    T guarded(Call&& call, T fallback) {
        try {
            T answer = call();
            // Reached only when the call did not throw, so a failure keeps its text until a later
            // call succeeds.
            clearBindingError();
            return answer;
        } catch (const HollinError& error) {
            setBindingError(error.message());
            return fallback;
        }
    }

    // Separate from guarded() because a void result cannot be stored in a variable. The caller
    // gets no sign of a failure and carries on; only the stored text records it.
    template <typename Call>
    void guardedVoid(Call&& call) {
        try {
            call();
            clearBindingError();
        } catch (const HollinError& error) {
            setBindingError(error.message());
        }
    }

    void setBindingError(const QString& text) {
        QMutexLocker lock(&mutex_);
        bindingError_ = text;
    }
    // Runs after every successful call on whatever thread made it. One Meters::refresh() alone
    // comes here seven times when all its readings succeed, so keep the locked part short.
    void clearBindingError() {
        QMutexLocker lock(&mutex_);
        bindingError_.clear();
    }

    // Guards bindingError_ only; held for a copy, never around a call into the core.
    QMutex mutex_;
    // Text of the latest failure, empty when a call has succeeded since. There is one slot for all
    // threads: a newer failure replaces the text, and a success on any thread clears it.
    QString bindingError_;
};

}  // namespace

NativeCore& NativeCore::hollin() {
    // Built on the first call, and C++ makes that initialisation thread-safe, so racing threads
    // get the same object. Callers get a reference and own nothing; a second instance would keep a
    // separate bindingError_.
    static HollinCore core;
    return core;
}
