/*
 * Gives the broadcast tests a source of packets that behaves like a live one. CoreQueue loads the
 * library named by HOLLIN_LIBRARY once and keeps the addresses of its packet calls;
 * ProgrammeFeeder walks round a fixture's pictures and AAC frames and pushes them there, paced by
 * a timer or as one burst. Timestamps come from the counts of frames pushed, so both ways stamp a
 * frame alike. EncoderControls is read at each picture, which lets a new rate or a key-frame
 * request show in the next one.
 */
#include "broadcast_test_support.h"

#include "hollin_bindings/hollin_library.h"
#include "services/streaming/h264.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <dlfcn.h>

CoreQueue& CoreQueue::instance()
{
    static CoreQueue queue;
    return queue;
}

CoreQueue::CoreQueue()
{
    const QString path = qEnvironmentVariable("HOLLIN_LIBRARY");
    if (path.isEmpty()) {
        failure = QStringLiteral("HOLLIN_LIBRARY is not set");
        return;
    }
    // The same file gives the same loaded instance as the worker's binding.
    HollinLibrary::usePath(path);
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        failure = QString::fromLocal8Bit(dlerror());
        return;
    }
    auto init = reinterpret_cast<int (*)(int, int, int, int, int)>(dlsym(handle, "qmx_init"));
    push = reinterpret_cast<decltype(push)>(dlsym(handle, "qmx_pkt_push"));
    clearQueue = reinterpret_cast<decltype(clearQueue)>(dlsym(handle, "qmx_pkt_clear"));
    if (!init || !push || !clearQueue) {
        // ok() looks at push alone, so a library that lacks one of the three calls has to leave it
        // null.
        push = nullptr;
        failure = QStringLiteral("libhollin.so lacks the packet queue");
        return;
    }
    // The audio device or the compositor may be missing here; the queue opens regardless.
    init(48000, 2, 320, 240, 30);
    clearQueue();
}

void CoreQueue::clear() const
{
    if (clearQueue)
        clearQueue();
}

void CoreQueue::pushPacket(int kind, bool key, int64_t ptsUs, int64_t dtsUs, const QByteArray& data) const
{
    if (push)
        push(kind, key ? 1 : 0, ptsUs, dtsUs, data.constData(), int(data.size()));
}

ProgrammeFeeder::ProgrammeFeeder(const MediaFixture& fixture, std::shared_ptr<EncoderControls> controls)
    : fixture(fixture)
    , controls(std::move(controls))
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] { tick(); });
}

void ProgrammeFeeder::start()
{
    startUs = -1;
    timer.start(5);
}

void ProgrammeFeeder::stop()
{
    timer.stop();
}

void ProgrammeFeeder::tick()
{
    static QElapsedTimer wall;
    if (!wall.isValid())
        wall.start();
    const int64_t nowUs = wall.nsecsElapsed() / 1000;
    // After start() the origin is set back by the programme already sent: with 90 pictures out it
    // lies 3 s ago, so picture 90 is due at once and the pause is not filled in.
    if (startUs < 0)
        startUs = nowUs - videoFrames * 1000000 / 30;
    const int64_t elapsedUs = nowUs - startUs;
    // The caps of 30 pictures and 60 AAC frames bound one late tick; what is still due waits for
    // the next.
    int steps = 0;
    while (videoFrames * 1000000 / 30 <= elapsedUs && steps++ < 30)
        pushVideo();
    steps = 0;
    while (audioFrames * 1024 * 1000000 / 48000 <= elapsedUs && steps++ < 60)
        pushAudio();
}

void ProgrammeFeeder::pushBurst(int durationMs)
{
    // The end counts from the start of the programme, not from the last push. With nothing sent
    // yet, 2000 ms gives 60 pictures and 94 AAC frames, and a second call with 2000 adds nothing.
    const int64_t endUs = int64_t(durationMs) * 1000;
    while (videoFrames * 1000000 / 30 < endUs || audioFrames * 1024 * 1000000 / 48000 < endUs) {
        if (videoFrames * 1000000 / 30 <= audioFrames * 1024 * 1000000 / 48000)
            pushVideo();
        else
            pushAudio();
    }
}

void ProgrammeFeeder::pushVideo()
{
    const CoreQueue& queue = CoreQueue::instance();
    if (!configsSent) {
        queue.pushPacket(3, false, 0, 0, fixture.audioConfig);
        configsSent = true;
    }
    // Several requests since the last picture make one key frame. The skip relies on the fixture
    // holding an IDR, and it leaves no gap in time because timestamps follow videoFrames, not
    // videoIndex.
    const int requests = controls->keyframeRequests.load();
    if (requests != seenRequests) {
        seenRequests = requests;
        // The next frame is a key frame, as the encoder makes it.
        while (!fixture.video[videoIndex % fixture.video.size()].idr)
            ++videoIndex;
    }
    const AccessUnit& unit = fixture.video[videoIndex % fixture.video.size()];
    ++videoIndex;
    QByteArray data = unit.annexB;
    // At 800 kbps this is 3333 bytes a picture; a picture already larger goes out as it is.
    const int targetBytes = controls->kbps.load() * 1000 / 8 / 30;
    if (targetBytes > data.size() + 8) {
        // Filler data: decoders skip it; it gives the frame the size the rate asks for.
        QByteArray filler(targetBytes - data.size(), char(0xFF));
        filler[0] = 0;
        filler[1] = 0;
        filler[2] = 1;
        filler[3] = 12;
        filler[filler.size() - 1] = char(0x80);
        data.append(filler);
    }
    const int64_t tsUs = 1000000 + videoFrames * 1000000 / 30;
    queue.pushPacket(0, unit.idr, tsUs, tsUs, data);
    ++videoFrames;
}

void ProgrammeFeeder::pushAudio()
{
    const QByteArray& frame = fixture.audioFrames[audioIndex % fixture.audioFrames.size()];
    ++audioIndex;
    const int64_t tsUs = 1000000 + audioFrames * 1024 * 1000000 / 48000;
    CoreQueue::instance().pushPacket(1, true, tsUs, tsUs, frame);
    ++audioFrames;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a condition met in the last pass of events still counts after the
    // time has run out.
    return condition();
}
