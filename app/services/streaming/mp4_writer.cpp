/*
 * Turns timed H.264 and AAC samples into a fragmented MP4 file. The free functions append boxes to
 * a byte array, nested in call order; the class queues samples and decides when they become a
 * fragment. After open() and both configurations, the first key frame writes the header and fixes
 * time zero. Later video frames trigger fragments, and audio waits in its queue for the video it
 * belongs to. Each unit goes to disk whole or is cut off again, and a failed write ends in fail(),
 * which keeps the first error, drops the queues and closes the file.
 */
#include "services/streaming/mp4_writer.h"

#include "services/files/save_failure_reason.h"
#include "services/streaming/big_endian.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int64_t kVideoTimescale = 90000;
constexpr int64_t kUsPerSecond = 1000000;
constexpr int64_t kFragmentUs = 1000000;   // a fragment closes after this much video
constexpr int64_t kAudioLeadUs = 40000;    // audio taken up to this far past the last video sample
constexpr uint32_t kAacFrameSamples = 1024;
// Bounds the search for a free name in both open() and freeRecordingPath(), so a folder full of
// clashes ends the loop.
constexpr int kMaxNameSuffix = 1000;

void zeros(QByteArray& out, int count)
{
    out.append(count, '\0');
}

// Opens a box: a size placeholder and the type. endBox patches the size.
qsizetype beginBox(QByteArray& out, const char (&type)[5])
{
    // An offset rather than a pointer, because later appends may move the array's storage. Callers
    // hand it back to endBox.
    const qsizetype start = out.size();
    appendU32(out, 0);
    out.append(type, 4);
    return start;
}

// A box whose contents start with a version byte and 24 flag bits; the flags often decide which
// fields a reader expects next.
qsizetype beginFullBox(QByteArray& out, const char (&type)[5], uint8_t version, uint32_t flags)
{
    const qsizetype start = beginBox(out, type);
    appendU8(out, version);
    appendU24(out, flags);
    return start;
}

// The one place box sizes are written: 8 + contents, counted from the box's start.
void endBox(QByteArray& out, qsizetype start)
{
    // The size covers everything from start to the present end of the array, so a box must be
    // closed after its children and before its next sibling is begun.
    qToBigEndian(uint32_t(out.size() - start), out.data() + start);
}

void matrix(QByteArray& out)
{
    const uint32_t values[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t value : values)
        appendU32(out, value);
}

// Descriptor sizes in the four-byte form (three continuation bytes, then the low seven bits).
void descriptor(QByteArray& out, uint8_t tag, const QByteArray& contents)
{
    // Four groups of seven bits hold sizes below 2^28. A size of 300 is written as 80 80 82 2C:
    // 300 >> 7 is 2, and the low seven bits are 44.
    const auto size = uint32_t(contents.size());
    appendU8(out, tag);
    appendU8(out, uint8_t(0x80 | ((size >> 21) & 0x7F)));
    appendU8(out, uint8_t(0x80 | ((size >> 14) & 0x7F)));
    appendU8(out, uint8_t(0x80 | ((size >> 7) & 0x7F)));
    appendU8(out, uint8_t(size & 0x7F));
    out.append(contents);
}

void ftyp(QByteArray& out)
{
    const qsizetype box = beginBox(out, "ftyp");
    out.append("isom", 4);
    appendU32(out, 512);
    out.append("isomiso5iso6mp41avc1", 20);
    endBox(out, box);
}

void mvhd(QByteArray& out)
{
    // The duration stays 0 because the header is written before the length is known and is never
    // rewritten. The next track id is 3 since moov() uses 1 and 2.
    const qsizetype box = beginFullBox(out, "mvhd", 0, 0);
    appendU32(out, 0);           // creation time
    appendU32(out, 0);           // modification time
    appendU32(out, 1000);        // timescale
    appendU32(out, 0);           // duration
    appendU32(out, 0x00010000);  // rate
    appendU16(out, 0x0100);      // volume
    zeros(out, 2 + 8);
    matrix(out);
    zeros(out, 6 * 4);
    appendU32(out, 3);  // next track id
    endBox(out, box);
}

// What differs between the two tracks' headers. Width and height stay 0 for audio.
struct TrackInfo {
    uint32_t trackId = 0;
    bool video = true;
    int width = 0;
    int height = 0;
    uint32_t timescale = 0;
};

void tkhd(QByteArray& out, const TrackInfo& track)
{
    const qsizetype box = beginFullBox(out, "tkhd", 0, 7);
    appendU32(out, 0);  // creation time
    appendU32(out, 0);  // modification time
    appendU32(out, track.trackId);
    appendU32(out, 0);  // reserved
    appendU32(out, 0);  // duration
    zeros(out, 8);
    appendU16(out, 0);  // layer
    appendU16(out, 0);  // alternate group
    appendU16(out, track.video ? 0 : 0x0100);
    zeros(out, 2);
    matrix(out);
    // 16.16 fixed point: 1280 becomes 0x05000000. open() refuses sizes above 65535, so the shift
    // loses no bits.
    appendU32(out, uint32_t(track.width) << 16);
    appendU32(out, uint32_t(track.height) << 16);
    endBox(out, box);
}

void mdhd(QByteArray& out, uint32_t timescale)
{
    const qsizetype box = beginFullBox(out, "mdhd", 0, 0);
    appendU32(out, 0);
    appendU32(out, 0);
    // The unit for this track's decode times and sample durations; flushFragment must convert with
    // the same value or the track plays at the wrong speed.
    appendU32(out, timescale);
    appendU32(out, 0);       // duration
    appendU16(out, 0x55C4);  // "und"
    zeros(out, 2);
    endBox(out, box);
}

void hdlr(QByteArray& out, const char (&handler)[5], const char* name)
{
    const qsizetype box = beginFullBox(out, "hdlr", 0, 0);
    zeros(out, 4);
    out.append(handler, 4);
    zeros(out, 12);
    out.append(name);
    // append(name) stops at the terminator without copying it, and the box needs the name to end
    // in a zero byte.
    appendU8(out, 0);
    endBox(out, box);
}

void vmhd(QByteArray& out)
{
    const qsizetype box = beginFullBox(out, "vmhd", 0, 1);
    zeros(out, 8);
    endBox(out, box);
}

void smhd(QByteArray& out)
{
    const qsizetype box = beginFullBox(out, "smhd", 0, 0);
    zeros(out, 4);
    endBox(out, box);
}

void dinf(QByteArray& out)
{
    const qsizetype box = beginBox(out, "dinf");
    const qsizetype dref = beginFullBox(out, "dref", 0, 0);
    appendU32(out, 1);
    // Flag 1 says the media lies in this same file, so the entry carries no address.
    const qsizetype url = beginFullBox(out, "url ", 0, 1);
    endBox(out, url);
    endBox(out, dref);
    endBox(out, box);
}

void avcCBox(QByteArray& out, const QByteArray& record)
{
    const qsizetype box = beginBox(out, "avcC");
    out.append(record);
    endBox(out, box);
}

void pasp(QByteArray& out)
{
    const qsizetype box = beginBox(out, "pasp");
    appendU32(out, 1);
    appendU32(out, 1);
    endBox(out, box);
}

void avc1(QByteArray& out, int width, int height, const QByteArray& record)
{
    const qsizetype box = beginBox(out, "avc1");
    zeros(out, 6);
    appendU16(out, 1);  // data reference index
    zeros(out, 2 + 2 + 12);
    // These fields are 16 bits wide, which is why open() limits both dimensions to 0xFFFF.
    appendU16(out, uint16_t(width));
    appendU16(out, uint16_t(height));
    appendU32(out, 0x00480000);
    appendU32(out, 0x00480000);
    zeros(out, 4);
    appendU16(out, 1);  // frame count
    zeros(out, 32);
    appendU16(out, 0x0018);
    appendU16(out, 0xFFFF);
    avcCBox(out, record);
    pasp(out);
    endBox(out, box);
}

void esds(QByteArray& out, const QByteArray& audioConfig)
{
    // Built from the inside out: a descriptor's size comes before its contents, so the contents
    // must be complete before they are wrapped.
    QByteArray decoderConfig;
    appendU8(decoderConfig, 0x40);  // MPEG-4 audio
    appendU8(decoderConfig, 0x15);  // audio stream
    appendU24(decoderConfig, 0);    // buffer size
    appendU32(decoderConfig, 0);    // maximum bit rate
    appendU32(decoderConfig, 0);    // average bit rate
    descriptor(decoderConfig, 0x05, audioConfig);

    QByteArray esDescriptor;
    appendU16(esDescriptor, 2);  // ES id
    appendU8(esDescriptor, 0);
    descriptor(esDescriptor, 0x04, decoderConfig);
    descriptor(esDescriptor, 0x06, QByteArray(1, char(0x02)));

    const qsizetype box = beginFullBox(out, "esds", 0, 0);
    descriptor(out, 0x03, esDescriptor);
    endBox(out, box);
}

void mp4a(QByteArray& out, int sr, int ch, const QByteArray& audioConfig)
{
    const qsizetype box = beginBox(out, "mp4a");
    zeros(out, 6);
    appendU16(out, 1);  // data reference index
    zeros(out, 8);
    appendU16(out, uint16_t(ch));
    appendU16(out, 16);  // sample size
    zeros(out, 2 + 2);
    // 16.16 fixed point; rates above 65535 Hz do not fit and are left to the esds.
    appendU32(out, sr <= 0xFFFF ? uint32_t(sr) << 16 : 0);
    esds(out, audioConfig);
    endBox(out, box);
}

// A sample table with no entries. The samples are described by the trun of each fragment instead,
// but the header must still hold these tables.
void emptyTable(QByteArray& out, const char (&type)[5])
{
    const qsizetype box = beginFullBox(out, type, 0, 0);
    appendU32(out, 0);
    endBox(out, box);
}

// Separate from emptyTable because this box has a common sample size in front of its count.
void stsz(QByteArray& out)
{
    const qsizetype box = beginFullBox(out, "stsz", 0, 0);
    appendU32(out, 0);  // sample size
    appendU32(out, 0);  // sample count
    endBox(out, box);
}

// Carries the settings of both tracks; stbl() reads only the half that fits the track it is
// writing.
struct SampleEntryInfo {
    int width = 0;
    int height = 0;
    int sr = 0;
    int ch = 0;
    QByteArray avcC;
    QByteArray audioConfig;
};

void stbl(QByteArray& out, const TrackInfo& track, const SampleEntryInfo& entry)
{
    const qsizetype box = beginBox(out, "stbl");
    const qsizetype stsd = beginFullBox(out, "stsd", 0, 0);
    appendU32(out, 1);
    if (track.video)
        avc1(out, entry.width, entry.height, entry.avcC);
    else
        mp4a(out, entry.sr, entry.ch, entry.audioConfig);
    // Closed before the empty tables are appended; otherwise they would count as part of the
    // sample description.
    endBox(out, stsd);
    emptyTable(out, "stts");
    emptyTable(out, "stsc");
    stsz(out);
    emptyTable(out, "stco");
    endBox(out, box);
}

void trak(QByteArray& out, const TrackInfo& track, const SampleEntryInfo& entry)
{
    const qsizetype box = beginBox(out, "trak");
    tkhd(out, track);
    const qsizetype mdia = beginBox(out, "mdia");
    mdhd(out, track.timescale);
    if (track.video)
        hdlr(out, "vide", "VideoHandler");
    else
        hdlr(out, "soun", "SoundHandler");
    const qsizetype minf = beginBox(out, "minf");
    if (track.video)
        vmhd(out);
    else
        smhd(out);
    dinf(out);
    stbl(out, track, entry);
    endBox(out, minf);
    endBox(out, mdia);
    endBox(out, box);
}

// Duration, size and flags default to 0, so each trun has to state what differs. The audio trun
// leaves out flags and relies on the 0 given here.
void trex(QByteArray& out, uint32_t trackId)
{
    const qsizetype box = beginFullBox(out, "trex", 0, 0);
    appendU32(out, trackId);
    appendU32(out, 1);  // default sample description index
    appendU32(out, 0);  // default duration
    appendU32(out, 0);  // default size
    appendU32(out, 0);  // default flags
    endBox(out, box);
}

// Announces that fragments follow. Each track that appears in a traf needs its trex here.
void mvex(QByteArray& out)
{
    const qsizetype box = beginBox(out, "mvex");
    trex(out, 1);
    trex(out, 2);
    endBox(out, box);
}

void moov(QByteArray& out, const SampleEntryInfo& entry, uint32_t audioTimescale)
{
    const qsizetype box = beginBox(out, "moov");
    mvhd(out);
    // The ids 1 for video and 2 for audio are repeated in mvex(), moof() and traf(); change them
    // together.
    trak(out, TrackInfo{1, true, entry.width, entry.height, uint32_t(kVideoTimescale)}, entry);
    trak(out, TrackInfo{2, false, 0, 0, audioTimescale}, entry);
    mvex(out);
    endBox(out, box);
}

// One sample of a fragment, with times in its track's timescale. The audio trun writes only
// duration and size.
struct TrunEntry {
    uint32_t duration = 0;
    uint32_t size = 0;
    uint32_t flags = 0;
    uint32_t compositionOffset = 0;
};

struct FragmentTrack {
    uint64_t baseDecodeTime = 0;
    std::vector<TrunEntry> entries;
};

void mfhd(QByteArray& out, uint32_t sequence)
{
    const qsizetype box = beginFullBox(out, "mfhd", 0, 0);
    appendU32(out, sequence);
    endBox(out, box);
}

void tfhd(QByteArray& out, uint32_t trackId)
{
    // With this flag the data offsets in trun count from the first byte of the enclosing moof, so
    // a fragment does not need to know its position in the file.
    const qsizetype box = beginFullBox(out, "tfhd", 0, 0x020000);  // default-base-is-moof
    appendU32(out, trackId);
    endBox(out, box);
}

void tfdt(QByteArray& out, uint64_t baseDecodeTime)
{
    // Version 1 makes the time 64 bits wide. At 90000 ticks a second, 32 bits would wrap after
    // about 13 hours.
    const qsizetype box = beginFullBox(out, "tfdt", 1, 0);
    appendU64(out, baseDecodeTime);
    endBox(out, box);
}

void videoTrun(QByteArray& out, const FragmentTrack& track, uint32_t dataOffset)
{
    // The flags announce a data offset and, per sample, duration, size, flags and composition
    // offset; the loop must write exactly these in this order. Version 0 reads the composition
    // offset as unsigned, so flushFragment keeps it from going below 0.
    const qsizetype box = beginFullBox(out, "trun", 0, 0x000F01);
    appendU32(out, uint32_t(track.entries.size()));
    appendU32(out, dataOffset);
    for (const TrunEntry& entry : track.entries) {
        appendU32(out, entry.duration);
        appendU32(out, entry.size);
        appendU32(out, entry.flags);
        appendU32(out, entry.compositionOffset);
    }
    endBox(out, box);
}

void audioTrun(QByteArray& out, const FragmentTrack& track, uint32_t dataOffset)
{
    // Announces the data offset, then only duration and size per sample, matching the two fields
    // in the loop.
    const qsizetype box = beginFullBox(out, "trun", 0, 0x000301);
    appendU32(out, uint32_t(track.entries.size()));
    appendU32(out, dataOffset);
    for (const TrunEntry& entry : track.entries) {
        appendU32(out, entry.duration);
        appendU32(out, entry.size);
    }
    endBox(out, box);
}

void traf(QByteArray& out, uint32_t trackId, const FragmentTrack& track, uint32_t dataOffset)
{
    const qsizetype box = beginBox(out, "traf");
    tfhd(out, trackId);
    tfdt(out, track.baseDecodeTime);
    if (trackId == 1)
        videoTrun(out, track, dataOffset);
    else
        audioTrun(out, track, dataOffset);
    endBox(out, box);
}

// The result's length depends on the number of entries but not on the offsets, which take four
// bytes whatever their value. flushFragment relies on this to measure the box first. A fragment
// without audio has no audio traf at all.
QByteArray moof(uint32_t sequence, const FragmentTrack& video, const FragmentTrack& audio,
                uint32_t videoOffset, uint32_t audioOffset)
{
    QByteArray out;
    const qsizetype box = beginBox(out, "moof");
    mfhd(out, sequence);
    traf(out, 1, video, videoOffset);
    if (!audio.entries.empty())
        traf(out, 2, audio, audioOffset);
    endBox(out, box);
    return out;
}

int64_t toTimescale(int64_t us, int64_t timescale)
{
    // Multiplies first to keep precision, then rounds toward zero: 33333 µs at 90000 gives 2999
    // ticks. Each fragment's start is converted afresh from microseconds, so the losses do not add
    // up across fragments.
    return us * timescale / kUsPerSecond;
}

} // namespace

// Touches no file; open() checks the values. With the audio timescale equal to the sample rate, an
// AAC frame lasts exactly 1024 ticks.
Mp4Writer::Mp4Writer(const QString& path, int width, int height, int fps, int sr, int ch)
    : filePath(path), width(width), height(height), fps(fps), sr(sr), ch(ch), aTimescale(sr)
{
}

// Finishes a recording still open, but the outcome is lost here; a caller who needs it must call
// close() first.
Mp4Writer::~Mp4Writer()
{
    if (file.isOpen())
        close();
}

bool Mp4Writer::open()
{
    if (file.isOpen())
        return true;
    // fps is later a divisor, and the dimensions must fit the 16-bit header fields.
    if (fps <= 0 || sr <= 0 || ch <= 0 || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
        errorText = QStringLiteral("Cannot record %1x%2 at %3 fps with %4 Hz and %5 channel(s)")
                        .arg(width).arg(height).arg(fps).arg(sr).arg(ch);
        return false;
    }
    const QFileInfo requested(filePath);
    const QString stem = requested.completeBaseName();
    const QString suffix = requested.suffix().isEmpty() ? QString() : QStringLiteral(".") + requested.suffix();
    const QString dir = requested.path();
    // The first round tries the path as given, later ones add the number: a.mp4, then a-2.mp4, up
    // to a-1000.mp4.
    for (int n = 1; n <= kMaxNameSuffix; ++n) {
        const QString candidate =
            n == 1 ? filePath : QDir(dir).filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix));
        // O_EXCL: a name taken meanwhile is skipped, never emptied. Opened here so that the
        // system's own error says why a file cannot be made.
        const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Saved at once, since the calls that follow may overwrite errno.
        const int openError = errno;
        if (fd >= 0) {
            file.setFileName(candidate);
            // With AutoCloseHandle the QFile owns the descriptor from here on, and file.close()
            // closes it too.
            if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
                ::close(fd);
                fail(QStringLiteral("Cannot write to %1 (%2)").arg(candidate, file.errorString()),
                     saveFailureReason(0));
                return false;
            }
            // From now on messages, removal and path() all refer to the name really created.
            filePath = candidate;
            errorText.clear();
            reasonText.clear();
            openedAtLocal = QDateTime::currentDateTime();
            openedClock.start();
            return true;
        }
        if (openError == EEXIST)
            continue;
        // Not a name clash: the folder is missing, not writable or full.
        errorText = QStringLiteral("Cannot write to %1 (%2)").arg(candidate, qt_error_string(openError));
        reasonText = saveFailureReason(openError);
        return false;
    }
    errorText = QStringLiteral("Cannot write to %1 (every name is taken)").arg(filePath);
    reasonText = saveFailureReason(0);
    return false;
}

bool Mp4Writer::ready() const
{
    // Both configurations go into the one header, so neither track can begin before the two are
    // known.
    return file.isOpen() && !avcCRecord.isEmpty() && !audioConfig.isEmpty();
}

// Flushes with false because the frames still queued all belong to the old format and none is to
// be held back. If that flush fails, its error is already set and is kept; otherwise the change
// itself becomes the error, so later samples are refused.
void Mp4Writer::endAfterConfigChange(const QString& what)
{
    // The sample entry in the header describes the old configuration; samples
    // queued so far were encoded with it and are written before the file ends.
    flushFragment(false);
    if (file.isOpen())
        file.close();
    if (errorText.isEmpty()) {
        errorText = QStringLiteral("The %1 changed during the recording; it was saved up to that point in %2")
                        .arg(what, filePath);
        reasonText = QStringLiteral("the %1 changed").arg(what);
    }
}

bool Mp4Writer::setAvcC(const QByteArray& record)
{
    if (failed())
        return false;
    // Before the header is written a record may be replaced freely, and afterwards repeating the
    // same one is harmless.
    if (headerWritten && file.isOpen() && record != avcCRecord) {
        endAfterConfigChange(QStringLiteral("video format"));
        return false;
    }
    avcCRecord = record;
    return true;
}

bool Mp4Writer::setAudioConfig(const QByteArray& config)
{
    if (failed())
        return false;
    if (headerWritten && file.isOpen() && config != audioConfig) {
        endAfterConfigChange(QStringLiteral("audio format"));
        return false;
    }
    audioConfig = config;
    return true;
}

bool Mp4Writer::addVideo(QByteArrayView data, int64_t dtsUs, bool key, int64_t ptsUs)
{
    if (failed())
        return false;
    // A frame that comes too early is dropped and still answers true, as this is no failure. Until
    // the header exists only a key frame may start the recording, because a decoder cannot begin
    // on another.
    if (!ready() || (!headerWritten && !key))
        return true;
    // The decode time of the first accepted key frame becomes time zero for both tracks; -1 means
    // not yet set. If it is 5000000, a frame at 5033333 is queued at 33333.
    if (baseUs == -1)
        baseUs = dtsUs;
    // The bytes are copied, so the caller may reuse its buffer on return.
    videoQueue.push_back(Sample{data.toByteArray(), dtsUs - baseUs, ptsUs - baseUs, key});
    maybeFlush(dtsUs, key);
    return !failed();
}

bool Mp4Writer::addAudio(QByteArrayView data, int64_t tsUs)
{
    if (failed())
        return false;
    // Audio from before the first video frame is dropped, which keeps queued times from being
    // negative. Audio never triggers a write; it waits for the next video fragment.
    if (!ready() || baseUs == -1 || tsUs < baseUs)
        return true;
    audioQueue.push_back(Sample{data.toByteArray(), tsUs - baseUs, tsUs - baseUs, true});
    return true;
}

// Runs after the new frame has been queued. dtsUs and lastFlushUs are both encoder times, not
// relative to baseUs.
void Mp4Writer::maybeFlush(int64_t dtsUs, bool key)
{
    // The first frame only causes the header to be written and stays queued for the first
    // fragment.
    if (!headerWritten) {
        if (writeHeader())
            headerWritten = true;
        lastFlushUs = dtsUs;
        return;
    }
    // A key frame closes the fragment early, provided a frame is queued before it. Otherwise the
    // fragment closes once a second has passed, and then includes the current frame.
    if (dtsUs - lastFlushUs >= kFragmentUs || (key && videoQueue.size() >= 2)) {
        flushFragment(key);
        lastFlushUs = dtsUs;
    }
}

bool Mp4Writer::writeHeader()
{
    QByteArray header;
    ftyp(header);
    SampleEntryInfo entry{width, height, sr, ch, avcCRecord, audioConfig};
    QByteArray movie;
    moov(movie, entry, uint32_t(aTimescale));
    // Passed as one unit, so a failure in the second box also takes back the first.
    return writeWhole({&header, &movie});
}

void Mp4Writer::flushFragment(bool key)
{
    if (!file.isOpen() || !headerWritten || videoQueue.empty())
        return;
    // A key frame that caused the flush stays queued to open the next fragment: with 31 frames
    // queued, 30 are written. A lone key frame is written, as there is nothing before it.
    const std::size_t videoCount = (key && videoQueue.size() >= 2) ? videoQueue.size() - 1 : videoQueue.size();
    std::vector<Sample> video(std::make_move_iterator(videoQueue.begin()),
                              std::make_move_iterator(videoQueue.begin() + qsizetype(videoCount)));
    videoQueue.erase(videoQueue.begin(), videoQueue.begin() + qsizetype(videoCount));

    // Audio later than this stays queued for the next fragment. With the last video frame at
    // 960000, audio stamped up to 1000000 is taken.
    const int64_t audioLimitUs = video.back().dtsUs + kAudioLeadUs;
    std::vector<Sample> audio;
    while (!audioQueue.empty() && audioQueue.front().dtsUs <= audioLimitUs) {
        audio.push_back(std::move(audioQueue.front()));
        audioQueue.pop_front();
    }

    FragmentTrack videoTrack;
    videoTrack.baseDecodeTime = uint64_t(toTimescale(video.front().dtsUs, kVideoTimescale));
    const int64_t frameUs = kUsPerSecond / fps;
    int64_t fragmentEndUs = 0;
    qsizetype videoBytes = 0;
    for (std::size_t i = 0; i < video.size(); ++i) {
        const Sample& sample = video[i];
        // A sample lasts until the next one's decode time, taken from this fragment or from the
        // key frame held back in the queue. Only when neither exists is the nominal frame time
        // used, 33333 µs at 30 fps.
        int64_t nextUs = sample.dtsUs + frameUs;
        if (i + 1 < video.size())
            nextUs = video[i + 1].dtsUs;
        else if (!videoQueue.empty())
            nextUs = videoQueue.front().dtsUs;
        int64_t duration = toTimescale(nextUs - sample.dtsUs, kVideoTimescale);
        // Equal or backward decode times would give zero or a negative number, which turns huge as
        // an unsigned value. The nominal duration replaces it, 3000 ticks at 30 fps.
        if (duration < 1)
            duration = kVideoTimescale / fps;
        // How far display lags behind decoding: 66667 µs gives 6000 ticks. A display time before
        // the decode time counts as no lag.
        const int64_t offset = std::max<int64_t>(0, toTimescale(sample.ptsUs - sample.dtsUs, kVideoTimescale));
        videoTrack.entries.push_back(TrunEntry{uint32_t(duration), uint32_t(sample.data.size()),
                                               sample.sync ? 0x02000000u : 0x01010000u, uint32_t(offset)});
        videoBytes += sample.data.size();
        // Overwritten in each round, so the last sample's end remains; it is at least 1 µs after
        // that sample's start.
        fragmentEndUs = std::max(nextUs, sample.dtsUs + 1);
    }

    FragmentTrack audioTrack;
    qsizetype audioBytes = 0;
    if (!audio.empty())
        audioTrack.baseDecodeTime = uint64_t(toTimescale(audio.front().dtsUs, aTimescale));
    for (const Sample& sample : audio) {
        // The duration is fixed by the AAC frame size rather than by time stamps; those only place
        // the fragment's first audio frame.
        audioTrack.entries.push_back(TrunEntry{kAacFrameSamples, uint32_t(sample.data.size()), 0, 0});
        audioBytes += sample.data.size();
    }

    // A first pass with zero offsets measures the moof. The media starts after it and the 8-byte
    // mdat header: a moof of 500 bytes with 20000 bytes of video puts video at 508 and audio at
    // 20508.
    const auto moofSize = uint32_t(moof(sequence, videoTrack, audioTrack, 0, 0).size());
    const QByteArray fragment = moof(sequence, videoTrack, audioTrack, moofSize + 8,
                                     moofSize + 8 + uint32_t(videoBytes));
    QByteArray mdat;
    mdat.reserve(8 + videoBytes + audioBytes);
    const qsizetype box = beginBox(mdat, "mdat");
    // All video first, then all audio, in entry order; the offsets and sizes in the moof depend on
    // this layout.
    for (const Sample& sample : video)
        mdat.append(sample.data);
    for (const Sample& sample : audio)
        mdat.append(sample.data);
    endBox(mdat, box);

    if (writeWhole({&fragment, &mdat})) {
        // Counts only fragments fully on disk. writeWhole takes a sequence of 1 to mean that none
        // has been written yet.
        ++sequence;
        keptUs = fragmentEndUs;
    }
}

bool Mp4Writer::writeWhole(std::initializer_list<const QByteArray*> boxes)
{
    if (!file.isOpen())
        return false;
    for (const QByteArray* box : boxes) {
        int error = 0;
        if (writeBytes(*box, &error))
            continue;
        // The part of the unit that reached the disk would end the file in a cut-off box.
        // Shrinking needs no free space.
        if (::ftruncate(file.handle(), keptBytes) == 0)
            bytesWritten = keptBytes;
        // Must come after the truncation, because it closes the file and the descriptor is gone
        // with it.
        failWrite(error);
        // Without a whole fragment the file holds nothing that plays (at most the header, which
        // players take for a damaged file): it is not left behind.
        if (sequence == 1 && ::unlink(QFile::encodeName(filePath).constData()) == 0) {
            fileRemoved = true;
            bytesWritten = 0;
        }
        return false;
    }
    // Moves on only when every box of the unit is written, so a moof without its mdat is never
    // counted as kept.
    keptBytes = bytesWritten;
    return true;
}

bool Mp4Writer::writeBytes(const QByteArray& box, int* errorOut)
{
    // Written to the descriptor itself so that a short write's reason is the system's, taken
    // at the write that failed. The file is unbuffered: once write returns, a fragment
    // survives the process dying.
    const int fd = file.handle();
    const char* data = box.constData();
    qsizetype left = box.size();
    // write may take only part of the data: of 10000 bytes it may accept 4096, and the next round
    // offers the remaining 5904. An interrupted call is simply repeated.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that accepts nothing would repeat forever, so it counts as an input/output
        // error.
        if (written <= 0) {
            *errorOut = written < 0 ? errno : EIO;
            return false;
        }
        // Partial writes count too; writeWhole sets the number back when it cuts the file.
        bytesWritten += written;
        data += written;
        left -= written;
    }
    return true;
}

void Mp4Writer::failWrite(int error)
{
    fail(QStringLiteral("Cannot write to %1 (%2)").arg(filePath, qt_error_string(error)),
         saveFailureReason(error));
}

void Mp4Writer::fail(const QString& message, const QString& reason)
{
    // The first error wins, since later ones are mostly its consequences. Setting it also makes
    // failed() true, which stops further samples.
    if (errorText.isEmpty()) {
        errorText = message;
        reasonText = reason;
    }
    videoQueue.clear();
    audioQueue.clear();
    if (file.isOpen())
        file.close();
}

bool Mp4Writer::close()
{
    if (file.isOpen()) {
        if (headerWritten)
            flushFragment(false);
        else
            removeUnstarted();
        // Asked again because a failed flush or removeUnstarted() has already closed the file.
        if (file.isOpen()) {
            file.close();
            if (file.error() != QFileDevice::NoError && !failed())
                fail(QStringLiteral("Cannot write to %1 (%2)").arg(filePath, file.errorString()), saveFailureReason(0));
        }
    }
    videoQueue.clear();
    audioQueue.clear();
    return !failed();
}

void Mp4Writer::removeUnstarted()
{
    // Stopped before its first key frame: the file this writer made holds nothing at all, and
    // an empty file would be taken for a recording that was saved.
    file.close();
    if (::unlink(QFile::encodeName(filePath).constData()) == 0) {
        fileRemoved = true;
        bytesWritten = 0;
    }
    // Comes last and sets the error that makes close() answer false.
    fail(QStringLiteral("Nothing was recorded in %1: no picture had reached it yet").arg(filePath),
         QStringLiteral("no picture had reached it yet"));
}

double Mp4Writer::secondsSinceOpen() const
{
    if (!openedClock.isValid())
        return 0.0;
    // The clock is not stopped by close(), so the value keeps growing after the recording ends.
    return double(openedClock.elapsed()) / 1000.0;
}

QString Mp4Writer::recordingsDir(QString* errorOut)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString dir = QDir(documents).filePath(QStringLiteral("Quillon/Recordings"));
    // Without a documents folder the path would be relative, so that case is refused before
    // anything is created. An existing folder counts as success.
    if (documents.isEmpty() || !QDir().mkpath(dir)) {
        if (errorOut)
            *errorOut = QStringLiteral("Cannot create the recordings folder %1").arg(dir);
        return {};
    }
    return dir;
}

int Mp4Writer::folderWriteError(const QString& dir)
{
    // A file is really made (and removed again): the folder's mode alone does not tell a
    // read-only disk, an immutable folder or one that has no room for another file.
    QByteArray probe = QFile::encodeName(QDir(dir).filePath(QStringLiteral(".recording-probe-XXXXXX")));
    // mkstemp replaces the X characters in probe itself, so the later unlink removes the file
    // really made.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    ::close(fd);
    ::unlink(probe.constData());
    return 0;
}

QString Mp4Writer::recordingFileName(const QDateTime& localTime)
{
    QString stamp = localTime.toString(Qt::ISODate);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    // The first 19 characters are date and time to the second, such as 2025-01-31T14-05-09; a time
    // zone ending is cut off.
    return QStringLiteral("programme-") + stamp.left(19) + QStringLiteral(".mp4");
}

// Only looks for a free name and reserves nothing. Another program may take it before open(),
// which then picks the next number itself.
QString Mp4Writer::freeRecordingPath(const QString& dir, const QDateTime& localTime)
{
    const QString name = recordingFileName(localTime);
    const QString stem = name.chopped(4);
    QString path = QDir(dir).filePath(name);
    for (int n = 2; QFileInfo::exists(path) && n <= kMaxNameSuffix; ++n)
        path = QDir(dir).filePath(QStringLiteral("%1-%2.mp4").arg(stem).arg(n));
    return path;
}
