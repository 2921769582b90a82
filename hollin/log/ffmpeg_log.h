// FFmpeg's own log lines (device and encoder probing, decoder complaints) go into the core's
// log ring like every other unit's, never straight to the terminal: only QMX_TRACE puts them
// on standard error, as it does every line.
#pragma once

// Routes FFmpeg's log into core_log. Safe to call more than once; qmx_init calls it.
void ffmpeg_log_install();

// The word a line of FFmpeg level `level` carries ("error", "warning", "info", "debug"), or
// nullptr when such a line is left out: the chatty verbose and debug levels are kept only
// while tracing.
const char* ffmpeg_log_level_name(int level, bool trace);

// One piece of an FFmpeg log message, as its callback receives it already formatted. Pieces
// are gathered per thread until a line ends, then logged as "ffmpeg: <level>: <text>".
void ffmpeg_log_piece(int level, const char* text);
