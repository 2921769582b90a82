// Reads a local video file with libavformat/libavcodec: the first video stream as decoded
// pictures and, when wanted, the first audio stream as interleaved 16-bit PCM
// (libswresample). Both streams share one demuxer; packets of the stream not being read wait
// in a queue of their own.
//
// Only regular local files are opened: the path is checked on the file system first, handed
// to FFmpeg's file protocol alone (no other protocol may be opened, not even by a playlist
// or a reference inside the file), and only the demuxers of the video formats the studio
// accepts may read it.
//
// One thread at a time: the player thread, or the caller of a probe or thumbnail.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

enum class MediaRead {
    Ok,   // something was delivered
    End,  // the stream is finished (or can no longer be read)
};

// Decoder threads for a clip: as few as keep each one near a 1080p30 stream, never more than
// half the cores, from 1 to 4. A decoder with a thread per core (FFmpeg's own choice) wakes
// every one of them several times a picture, which costs more than the decoding it shares out.
int media_decode_threads(int cores, int width, int height, double fps);

class MediaReader {
public:
    // Opens `path` with its first video stream ready to decode, and its first audio stream
    // when `wantSound` is set and that stream can be decoded. nullptr when the file is
    // missing, not a local regular file, not of an accepted format or has no decodable video;
    // `reason` (optional) then says why.
    static std::unique_ptr<MediaReader> open(const char* path, bool wantSound, std::string* reason = nullptr);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // Picture size of the newest decoded picture (the stream's size before the first one).
    int width() const { return width_; }
    int height() const { return height_; }
    bool hasSound() const { return audioIndex_ >= 0; }
    int sampleRate() const { return outRate_; }
    int channels() const { return outChannels_; }
    // Seconds; 0 when the file does not tell.
    double durationS() const { return durationS_; }
    // Seconds between pictures as the stream announces it (1/25 when it does not).
    double frameIntervalS() const { return frameIntervalS_; }

    // Decodes the next picture; it stays held until the next call, `dropPicture` or `seek`.
    // `timeS` is its time on the file's clock, which starts at 0.
    MediaRead readPicture(double& timeS);
    bool hasPicture() const { return pictureHeld_; }
    void dropPicture();
    // Pushes the held picture into a video source (I420 or NV12 as decoded, other layouts
    // converted to I420 with libswscale). The source's result: 0, or -1 when it refused.
    int pushPicture(int source, int64_t tsUs);
    // The held picture as RGBA rows of width * 4 bytes, top row first. False without one or
    // when it cannot be converted.
    bool pictureRgba(std::vector<uint8_t>& rgba);

    // Decodes the next stretch of sound: interleaved 16-bit PCM at sampleRate() and
    // channels(), valid until the next call. End for a file without sound.
    MediaRead readSound(const int16_t*& pcm, int& frames, double& timeS);

    // Puts both streams at `seconds` (decoding forward from the nearest earlier key picture
    // and dropping what lies before). False when the file cannot seek.
    bool seek(double seconds);

private:
    MediaReader() = default;
    bool openFile(const char* path, bool wantSound, std::string& reason);
    bool openVideo(std::string& reason);
    bool openSound();
    // Reads one packet into the queue of its stream; false at the end of the file or on a
    // read error.
    bool demuxOne();
    // Moves the demuxer to `targetS` and forgets everything decoded; no skipping set up.
    bool reposition(double targetS);
    // Moves the demuxer to the first byte (or the first time stamp) of the file.
    bool rewindToStart();
    void forgetDecoded();
    double frameTime(const AVFrame* frame, int streamIndex, double fallback) const;
    bool convertSound(const AVFrame* frame);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    struct SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrInRate_ = 0;  // the input the resampler was made for
    int swrInFormat_ = -1;
    int swrInChannels_ = 0;
    AVPacket* packet_ = nullptr;
    AVFrame* picture_ = nullptr;   // the held picture
    AVFrame* skipped_ = nullptr;   // after a seek: the newest picture dropped before the target
    AVFrame* sound_ = nullptr;

    int videoIndex_ = -1;
    int audioIndex_ = -1;
    int width_ = 0;
    int height_ = 0;
    int outRate_ = 0;
    int outChannels_ = 0;
    double durationS_ = 0.0;
    double frameIntervalS_ = 0.04;
    double startS_ = 0.0;  // the file's first time stamp, subtracted from every time
    bool pictureHeld_ = false;

    std::deque<AVPacket*> videoQueue_;
    std::deque<AVPacket*> audioQueue_;
    size_t videoQueueBytes_ = 0;
    size_t audioQueueBytes_ = 0;
    bool demuxEnded_ = false;
    bool videoDraining_ = false;  // the decoder was told that no more packets come
    bool audioDraining_ = false;
    double videoSkipBeforeS_ = -1.0;  // after a seek: pictures before this time are dropped
    double soundSkipBeforeS_ = -1.0;
    bool seekUnanswered_ = false;  // a seek has not delivered its picture yet
    bool seekFromStart_ = false;   // the last seek fell back to decoding from the start
    double lastPictureS_ = -1.0;
    double nextSoundS_ = 0.0;

    std::vector<int16_t> pcm_;   // converted sound of the last readSound
    std::vector<uint8_t> i420_;  // converted picture for layouts the source does not take
};
