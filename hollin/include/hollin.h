/*
 * hollin: the native media core of Fennix.
 *
 * One flat C interface over process-global state: there is no context object and no handle
 * to the core itself. Every export is a plain C call that runs on the caller's thread; the
 * core's continuous work (mixing, compositing, encoding, capture, playback) runs on its own
 * threads.
 *
 * Conventions:
 *  - An int status is 0 for success and negative for failure: -1 is the general failure,
 *    -2 the documented second cause where an export has one. One export has a third:
 *    qmx_media_thumbnail answers -3 when the file opened but no picture could be read.
 *  - Yes/no queries answer 1 or 0; a flag passed in counts as on when non-zero.
 *  - Handles are small non-negative integers chosen by the core; -1 means none or failed.
 *  - Texts going in are NUL-terminated UTF-8. Texts coming out are owned by the core and stay
 *    valid until the next call that rewrites that buffer or repeats that enumeration:
 *    copy them at once. "" means none.
 *  - Gains, levels and fractions are float; times in seconds double; timestamps int64_t
 *    microseconds on the core clock; window handles int64_t.
 *  - Buffers passed in are copied before the call returns; buffers filled by the core belong
 *    to the caller, with the capacity the caller gives.
 */
#ifndef HOLLIN_H
#define HOLLIN_H

#include <stdint.h>

#if defined(_WIN32)
#  define QMX_API __declspec(dllexport)
#else
#  define QMX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed scene ids of the two overlay scenes. */
#define QMX_SCENE_OVERLAY (-2)
#define QMX_SCENE_PREVIEW_OVERLAY (-3)

/* Lifecycle */
QMX_API int qmx_init(int sample_rate, int channels, int width, int height, int fps);
QMX_API void qmx_shutdown(void);
QMX_API const char* qmx_version(void);

/* Log */
QMX_API int qmx_log_pop(char* dst, int cap);

/* Packet queue */
/* Kind of an encoded packet (qmx_pkt_peek's kind). */
typedef enum PacketKind {
    QMX_PKT_H264 = 0,          /* one H.264 access unit, in the video format below */
    QMX_PKT_AAC = 1,           /* one raw AAC frame, no ADTS header */
    QMX_PKT_VIDEO_CONFIG = 2,  /* avcC record (format 1) or SPS and PPS (format 0); never produced by the core */
    QMX_PKT_AAC_CONFIG = 3     /* the 2-byte AudioSpecificConfig, once per encoder start */
} PacketKind;
/* Packet flags: key frame (video); always set on audio. */
#define QMX_PKT_FLAG_KEY 1
/* Video payload format word (qmx_pkt_video_format). */
#define QMX_PKT_FORMAT_ANNEXB 0  /* start codes */
#define QMX_PKT_FORMAT_AVCC 1    /* four-byte big-endian length prefixes */
/* A video or audio push that would take the queued bytes above the threshold first drops
   packets from the head until the queued bytes plus the new packet fit the target. */
#define QMX_PKT_TRIM_THRESHOLD_BYTES 25165824 /* 24 MiB */
#define QMX_PKT_TRIM_TARGET_BYTES 12582912    /* 12 MiB */
/* Pairing: a packet seen by qmx_pkt_peek is never dropped by a trim or a clear before the
   qmx_pkt_read that takes it, so a peek and the read after it always name the same packet. */
QMX_API int qmx_pkt_bytes(void);
QMX_API void qmx_pkt_clear(void);
QMX_API int qmx_pkt_count(void);
QMX_API int qmx_pkt_peek(int* kind, int* flags, int64_t* pts_us, int64_t* dts_us, int* size);
QMX_API void qmx_pkt_push(int kind, int flags, int64_t pts_us, int64_t dts_us, const void* data, int size);
QMX_API int qmx_pkt_read(uint8_t* dst, int cap);
QMX_API void qmx_pkt_set_video_format(int format);
QMX_API int qmx_pkt_video_format(void);
/* A descriptor (an eventfd) the reader can wait on instead of polling: it becomes readable when
   a push finds the queue empty. The reader takes packets; when a take finds the queue empty it
   reads the descriptor's 8 bytes (emptying it, never blocking) and then looks at qmx_pkt_count
   once more, so no packet is left waiting unseen. The same descriptor for the process's
   lifetime; -1 when none can be made. Never closed by the caller. */
QMX_API int qmx_pkt_wait_fd(void);

/* Audio devices and engine */
/* Device kinds of the qmx_device_* exports (any value other than 0 means playback). */
#define QMX_DEVICE_CAPTURE 0
#define QMX_DEVICE_PLAYBACK 1
/* Bits of qmx_audio_state. */
#define QMX_AUDIO_STATE_DEVICE_OPEN 1
#define QMX_AUDIO_STATE_CAPTURE_OPEN 2
#define QMX_AUDIO_STATE_LOOPBACK_RUNNING 4
/* The main device has no output: it went away under it, or there was none to open. The
   programme and the microphone go on; the local output is silent until qmx_audio_output_reopen. */
#define QMX_AUDIO_STATE_OUTPUT_LOST 8
/* Returned by the device calls that ask the sound server (qmx_devices_refresh, qmx_audio_restart,
   qmx_audio_output_reopen, qmx_system_set_enabled, qmx_system_follow_default,
   qmx_microphone_follow_default) when the server did not answer within the core's bound. The device
   lists, the operator's choice and the running devices are then as they were (unless the server
   stopped answering between a reading and the open it led to: then the device closed for the new
   one is not open), and qmx_audio_error blames no device. Only an answered reading replaces the
   lists. */
#define QMX_AUDIO_NO_ANSWER (-2)
QMX_API int qmx_audio_channels(void);
QMX_API const char* qmx_audio_error(void);
/* Reads the devices and opens the main device again on the choice (and system audio when it is
   on): 0 when open, -1 when not started or no device could be opened (qmx_audio_error says why),
   QMX_AUDIO_NO_ANSWER when the server did not answer the reading (the running device stays). With
   "System default" chosen and a default input that is no microphone (an output's monitor), the
   microphone the device recorded is opened again while it is listed, else the first one listed. */
QMX_API int qmx_audio_restart(void);
/* Reopens a lost output (QMX_AUDIO_STATE_OUTPUT_LOST) on the selected output, else the system
   default, without touching the microphone or the programme: 0 when the output plays (reopened
   or never lost), -1 when the engine has no open device or no output could be opened,
   QMX_AUDIO_NO_ANSWER when the server did not answer. */
QMX_API int qmx_audio_output_reopen(void);
QMX_API int qmx_audio_sample_rate(void);
/* Never waits: 1 when the latest call the core made to the sound server was answered, 0 when it
   gave up (no answer within the core's bound; a connection whose greeting the server never
   answered included), -1 when there is no connection to a server. */
QMX_API int qmx_audio_server_answered(void);
QMX_API int qmx_audio_state(void);
QMX_API const char* qmx_capture_device_name(void);
QMX_API int qmx_device_count(int kind);
/* Never waits: the identity (the sound server's own name) of the device at `index` in the current
   list; "" when out of range. A copy of the calling thread's, valid until its next call. */
QMX_API const char* qmx_device_id(int kind, int index);
QMX_API int qmx_device_is_default(int kind, int index);
QMX_API const char* qmx_device_name(int kind, int index);
/* Never waits: records the operator's choice as the device at `index` in the current list (its
   identity, taken now); an index outside the list chooses the system default. */
QMX_API void qmx_device_select(int kind, int index);
/* Never waits: records the operator's choice by identity (qmx_device_id; NULL or "" = the system
   default), found again in whatever list is current when the next open happens. */
QMX_API void qmx_device_select_id(int kind, const char* id);
/* Reads the server's device lists: 0 when read, -1 when not started or no server (the lists stay),
   QMX_AUDIO_NO_ANSWER when the server did not answer (the lists stay as they were). */
QMX_API int qmx_devices_refresh(void);

/* System audio */
QMX_API int qmx_system_is_enabled(void);
QMX_API int qmx_system_push(const int16_t* pcm, int frames, int rate, int channels);
/* On: opens the capture of what the default output plays (0; -1 with qmx_audio_error saying why;
   QMX_AUDIO_NO_ANSWER when the server did not answer). Off: silences the system bus and closes
   the capture (0). */
QMX_API int qmx_system_set_enabled(int on);
/* Never waits and takes no lock device work holds: system sound leaves the programme at once (the
   system bus is fed nothing from the next block; qmx_system_is_enabled reads 0). The capture
   stays open until qmx_system_set_enabled(0) closes it; qmx_system_set_enabled(1) brings the sound
   back. For the operator's off, before the rest of it is queued behind device work. */
QMX_API void qmx_system_silence(void);
/* System audio follows the default output: when the default output is another than the one whose
   monitor the running capture records, the capture is opened again on the new default's monitor.
   1 when it moved, 0 when there was nothing to do (off, not running, no default output, the same
   one), -1 when it could not be opened there (qmx_audio_error says why; the capture is off),
   QMX_AUDIO_NO_ANSWER when the server did not answer (the capture stays as it was). */
QMX_API int qmx_system_follow_default(void);
/* The microphone follows the default microphone: when "System default" is the chosen microphone and
   the system's default microphone is another listed microphone than the one the device records,
   the device opens again on the new default. 1 when it moved, 0 when there was nothing to do
   (another microphone chosen, none running, the same one, a default input that is no microphone,
   such as an output's monitor), -1 when it could not be opened there (qmx_audio_error says why),
   QMX_AUDIO_NO_ANSWER when the server did not answer (the microphone stays as it was). */
QMX_API int qmx_microphone_follow_default(void);

/* Mixer */
/* Buses (AudioBus): the bus argument of qmx_bus_* and qmx_level. */
#define QMX_BUS_MIC 0
#define QMX_BUS_SYSTEM 1
#define QMX_BUS_MUSIC 2
#define QMX_BUS_MEDIA 3
#define QMX_BUS_JINGLE 4
#define QMX_BUS_CUE 5
#define QMX_BUS_MASTER 6
#define QMX_BUS_COUNT 7
QMX_API void qmx_bus_set_delay(int bus, int ms);
QMX_API void qmx_bus_set_gain(int bus, float gain);
QMX_API void qmx_bus_set_mute(int bus, int mute);
QMX_API float qmx_level(int bus);
QMX_API float qmx_duck_amount(void);
QMX_API void qmx_duck_set(float amount, int attack_ms, int release_ms);
QMX_API void qmx_monitor_mic(int on);
QMX_API void qmx_monitor_set(int on, float volume);

/* Microphone */
/* Microphone modes of qmx_mic_set_mode. */
#define QMX_MIC_MODE_OFF 0
#define QMX_MIC_MODE_ALWAYS_ON 1
#define QMX_MIC_MODE_PUSH_TO_TALK 2
QMX_API int qmx_mic_gate_open(void);
QMX_API int qmx_mic_get_mode(void);
QMX_API void qmx_mic_set_compressor(int on, float threshold_db, float ratio, float makeup_db);
QMX_API void qmx_mic_set_gain(float gain);
QMX_API void qmx_mic_set_gate(int on, float threshold_db);
QMX_API void qmx_mic_set_mode(int mode);
QMX_API int qmx_ptt_get(void);
QMX_API void qmx_ptt_set(int down);

/* Audio feeds */
QMX_API int qmx_media_audio_buffered_ms(void);
QMX_API void qmx_media_audio_clear(void);
QMX_API int qmx_media_audio_push(const int16_t* pcm, int frames, int rate, int channels);
QMX_API int qmx_audio_pending_frames(void);
QMX_API int qmx_audio_pull(int16_t* out, int frames);

/* Music player */
/* States of qmx_music_state, qmx_jingle_state and qmx_cue_state. */
#define QMX_PLAYER_NONE 0
#define QMX_PLAYER_PLAYING 1
#define QMX_PLAYER_PAUSED 2
#define QMX_PLAYER_ENDED 3
/* Music, jingle and cue files: WAV, FLAC or MP3, local regular files only. */
QMX_API int qmx_music_load(const char* path);
QMX_API int qmx_music_preload(const char* path);
QMX_API void qmx_music_play(void);
QMX_API void qmx_music_pause(void);
QMX_API void qmx_music_stop(void);
QMX_API void qmx_music_seek(double seconds);
QMX_API double qmx_music_position(void);
QMX_API double qmx_music_duration(void);
QMX_API int qmx_music_state(void);
QMX_API void qmx_music_set_crossfade(double seconds);
QMX_API int qmx_music_skip_to_preload(void);
QMX_API int qmx_music_has_preload(void);
QMX_API void qmx_music_clear_preload(void);
QMX_API int qmx_music_advanced(void);

/* Jingle and cue players */
QMX_API int qmx_jingle_play(const char* path, float gain, int ducks);
QMX_API void qmx_jingle_stop(void);
QMX_API int qmx_jingle_state(void);
QMX_API double qmx_jingle_position(void);
QMX_API double qmx_jingle_duration(void);
QMX_API int qmx_cue_play(const char* path);
QMX_API void qmx_cue_stop(void);
QMX_API int qmx_cue_state(void);
QMX_API double qmx_cue_position(void);
QMX_API double qmx_cue_duration(void);
QMX_API double qmx_probe_duration(const char* path);

/* Sources */
QMX_API int qmx_source_create(int kind, const char* name);
QMX_API void qmx_source_destroy(int source);
QMX_API int qmx_source_kind(int source);
QMX_API int qmx_source_width(int source);
QMX_API int qmx_source_height(int source);
QMX_API int qmx_source_frames(int source);
QMX_API int qmx_source_age_ms(int source);
QMX_API int qmx_source_push_rgba(int source, const uint8_t* px, int w, int h, int stride, int bgra, int64_t ts_us);
QMX_API int qmx_source_push_i420(int source, const uint8_t* y, int y_stride, const uint8_t* u, int u_stride, const uint8_t* v, int v_stride, int w, int h, int64_t ts_us);
QMX_API int qmx_source_push_nv12(int source, const uint8_t* y, int y_stride, const uint8_t* uv, int uv_stride, int w, int h, int64_t ts_us);
QMX_API int qmx_source_push_nv21(int source, const uint8_t* y, int y_stride, const uint8_t* vu, int vu_stride, int w, int h, int64_t ts_us);
QMX_API void qmx_source_set_color(int source, uint32_t argb);
QMX_API void qmx_source_set_scroll(int source, float px_per_s, int loop);
QMX_API void qmx_source_set_transform(int source, int degrees, int mirror);

/* Canvas, scenes, layers, statistics */
QMX_API int qmx_video_configure(int width, int height, int fps);
QMX_API int qmx_video_width(void);
QMX_API int qmx_video_height(void);
QMX_API int qmx_video_fps(void);
QMX_API int qmx_scene_create(const char* name);
QMX_API void qmx_scene_destroy(int scene);
QMX_API void qmx_scene_clear(int scene);
QMX_API void qmx_scene_set_background(int scene, uint32_t rgb);
QMX_API int qmx_scene_add_layer(int scene, int source, float x, float y, float w, float h, float opacity, int fit);
QMX_API int qmx_layer_count(int scene);
QMX_API void qmx_layer_remove(int scene, int layer);
QMX_API void qmx_layer_set_rect(int scene, int layer, float x, float y, float w, float h);
QMX_API void qmx_layer_set_crop(int scene, int layer, float left, float top, float right, float bottom);
QMX_API void qmx_layer_set_fit(int scene, int layer, int fit);
QMX_API void qmx_layer_set_opacity(int scene, int layer, float opacity);
QMX_API void qmx_layer_set_order(int scene, int layer, int order);
QMX_API void qmx_layer_set_radius(int scene, int layer, float radius);
QMX_API void qmx_layer_set_visible(int scene, int layer, int visible);
QMX_API float qmx_stats_compositor_ms(void);
QMX_API float qmx_stats_encoder_load(void);
QMX_API float qmx_stats_fps(void);
QMX_API int qmx_stats_frames_composited(void);
QMX_API int qmx_stats_frames_dropped(void);
QMX_API int qmx_stats_frames_encoded(void);

/* Programme and preview */
QMX_API int qmx_program_set(int scene, int transition, int ms);
QMX_API int qmx_program_get(void);
QMX_API int qmx_program_transitioning(void);
QMX_API void qmx_preview_set(int scene);

/* Monitor pictures and encoder frames */
QMX_API int qmx_monitor_grab(int target, int source, uint32_t* rgba, int w, int h);
QMX_API int qmx_frame_acquire(uint8_t** y, uint8_t** u, uint8_t** v, int* y_stride, int* uv_stride, int64_t* pts_us);
QMX_API void qmx_frame_release(void);

/* Cameras */
QMX_API int qmx_camera_count(void);
QMX_API const char* qmx_camera_name(int index);
QMX_API int qmx_camera_start(int source, int camera, int width, int height, int fps);
QMX_API void qmx_camera_stop(int source);
QMX_API const char* qmx_capture_error(void);

/* Media-file player */
/* qmx_media_state: the player's DeckState. */
#define QMX_MEDIA_STOPPED 0  /* no player */
#define QMX_MEDIA_PLAYING 1
#define QMX_MEDIA_PAUSED 2
#define QMX_MEDIA_ENDED 3
QMX_API int qmx_media_open(int source, const char* path);
QMX_API void qmx_media_play(void);
QMX_API void qmx_media_pause(void);
QMX_API void qmx_media_stop(void);
QMX_API void qmx_media_seek(double seconds);
QMX_API void qmx_media_set_loop(int loop);
QMX_API int qmx_media_state(void);
QMX_API double qmx_media_position(void);
QMX_API double qmx_media_duration(void);
QMX_API double qmx_media_probe_duration(const char* path);
/* 0 filled; -1 bad arguments; -2 the file cannot be opened or has no picture size; -3 no
 * picture could be read (at that time). */
QMX_API int qmx_media_thumbnail(const char* path, double seconds, uint8_t* rgba, int w, int h);

/* Encoder session */
QMX_API int qmx_encoder_start(int video_kbps, int audio_kbps, int keyframe_sec, int cbr, int prefer_hw, int profile);
QMX_API void qmx_encoder_stop(void);
QMX_API int qmx_encoder_active(void);
QMX_API const char* qmx_encoder_error(void);
QMX_API const char* qmx_encoder_name(void);
QMX_API void qmx_encoder_set_error(const char* text);
QMX_API void qmx_encoder_set_name(const char* text);
QMX_API int qmx_encoder_target_bitrate(void);
QMX_API void qmx_encoder_set_bitrate(int kbps);
QMX_API void qmx_encoder_request_keyframe(void);
QMX_API int qmx_encoder_take_keyframe_request(void);
QMX_API int qmx_encoder_audio_kbps(void);
QMX_API int qmx_encoder_keyframe_sec(void);
QMX_API int qmx_encoder_cbr(void);
QMX_API int qmx_encoder_want_hw(void);
QMX_API int qmx_encoder_profile(void);

/* Display, window and region capture */
QMX_API int qmx_display_count(void);
QMX_API const char* qmx_display_name(int index);
QMX_API int qmx_window_count(void);
QMX_API int64_t qmx_window_handle(int index);
QMX_API const char* qmx_window_title(int index);
QMX_API int qmx_screen_start(int source, int mode, int display, int64_t window, int x, int y, int w, int h, int fps, int cursor);
QMX_API void qmx_screen_stop(int source);

#ifdef __cplusplus
}
#endif

#endif /* HOLLIN_H */
