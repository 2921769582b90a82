// Decodes a local WAV, FLAC or MP3 file into interleaved float frames at the engine's rate and
// channel count (libavformat/libavcodec, resampled with libswresample).
//
// Only regular local files are opened: the path is checked on the file system first, handed
// to the file protocol alone, and only the three demuxers above may read it, so a path can
// never reach the network, a pipe or a playlist of other files.
//
// One thread at a time: opening, reading and seeking are slow calls that belong on a control
// or player thread, never on the audio device's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

class AudioDecoder {
public:
    // Opens `path` and decodes its first audio so that a file with nothing playable is refused
    // here. nullptr when the file is missing, not local, not one of the three formats, or
    // holds no decodable audio; `reason` (optional) then says why.
    static std::unique_ptr<AudioDecoder> open(const char* path, int outRate, int outChannels,
                                              std::string* reason = nullptr);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Length in output frames, 0 when the file does not tell.
    uint64_t lengthFrames() const { return lengthFrames_; }

    // Up to `frames` frames into `dst`; the number delivered, 0 at the end of the file. A
    // damaged stretch is skipped; a read error of the file ends it.
    int read(float* dst, int frames);
    bool atEnd() const { return ended_ && pendingFrames() == 0; }

    // Puts the next read at output frame `frame` (decoding forward from the nearest seek point
    // and dropping what lies before it). False when the file cannot seek there.
    bool seek(uint64_t frame);

private:
    AudioDecoder(int outRate, int outChannels) : outRate_(outRate), outChannels_(outChannels) {}
    bool openFile(const char* path, std::string& reason);
    bool makeResampler(const AVFrame* frame);
    // Decodes until some frames are pending or the file ends.
    void decodeMore();
    void convertFrame(const AVFrame* frame);
    int pendingFrames() const;

    int outRate_ = 0;
    int outChannels_ = 0;
    uint64_t lengthFrames_ = 0;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* swr_ = nullptr;
    int swrInRate_ = 0;  // the input the resampler was made for
    int swrInFormat_ = -1;
    int swrInChannels_ = 0;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;

    std::vector<float> pending_;  // converted frames not yet read
    size_t pendingOffset_ = 0;    // samples of pending_ already handed out
    int64_t seekTargetInput_ = -1;  // after a seek: first input sample wanted, -1 = none
    int64_t startPts_ = 0;          // the stream's first time stamp
    bool draining_ = false;  // the demuxer is done; the decoder is being flushed
    bool ended_ = false;     // nothing more will come from the file
};
