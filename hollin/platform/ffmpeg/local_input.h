// Opening a local file with FFmpeg and nothing else: only the "file" protocol and the given
// container formats may run, so a crafted name or playlist cannot reach the network or
// another reader. Shared by the audio players and the media-file player.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <string>

// FFmpeg's text for an error code.
inline std::string ffmpeg_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Opens `path` (a local file name) allowing only the formats in `formats` (comma-separated).
// Answers FFmpeg's result; *format is null on failure.
inline int ffmpeg_open_local_input(AVFormatContext** format, const char* path, const char* formats) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formats, 0);
    // The explicit file: prefix keeps a colon in a local name from being read as a protocol.
    const std::string url = std::string("file:") + path;
    const int rc = avformat_open_input(format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) *format = nullptr;
    return rc;
}
