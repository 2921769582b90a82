// The functions of the native media core that the application calls, one line each. Their
// C types come from the core's own header, so a binding can never disagree with the core;
// only these are ever looked up in the library.
#pragma once

#include <hollin.h>  // the core's C interface (angle brackets: not this folder's hollin.h)

#include <cstddef>

#define HOLLIN_BOUND_EXPORTS(X) \
    X(qmx_init) \
    X(qmx_shutdown) \
    X(qmx_version) \
    X(qmx_log_pop) \
    X(qmx_pkt_count) \
    X(qmx_pkt_peek) \
    X(qmx_pkt_read) \
    X(qmx_pkt_video_format) \
    X(qmx_pkt_wait_fd) \
    X(qmx_audio_channels) \
    X(qmx_audio_error) \
    X(qmx_audio_restart) \
    X(qmx_audio_output_reopen) \
    X(qmx_audio_sample_rate) \
    X(qmx_audio_state) \
    X(qmx_capture_device_name) \
    X(qmx_device_count) \
    X(qmx_device_is_default) \
    X(qmx_device_name) \
    X(qmx_device_select) \
    X(qmx_device_select_id) \
    X(qmx_device_id) \
    X(qmx_devices_refresh) \
    X(qmx_system_set_enabled) \
    X(qmx_system_silence) \
    X(qmx_audio_server_answered) \
    X(qmx_system_follow_default) \
    X(qmx_microphone_follow_default) \
    X(qmx_bus_set_delay) \
    X(qmx_bus_set_gain) \
    X(qmx_bus_set_mute) \
    X(qmx_level) \
    X(qmx_duck_amount) \
    X(qmx_duck_set) \
    X(qmx_monitor_mic) \
    X(qmx_monitor_set) \
    X(qmx_mic_gate_open) \
    X(qmx_mic_set_compressor) \
    X(qmx_mic_set_gain) \
    X(qmx_mic_set_gate) \
    X(qmx_mic_set_mode) \
    X(qmx_music_load) \
    X(qmx_music_play) \
    X(qmx_music_pause) \
    X(qmx_music_stop) \
    X(qmx_music_position) \
    X(qmx_music_duration) \
    X(qmx_music_state) \
    X(qmx_music_set_crossfade) \
    X(qmx_jingle_play) \
    X(qmx_jingle_state) \
    X(qmx_cue_stop) \
    X(qmx_cue_state) \
    X(qmx_source_create) \
    X(qmx_source_destroy) \
    X(qmx_source_width) \
    X(qmx_source_height) \
    X(qmx_source_push_rgba) \
    X(qmx_source_set_color) \
    X(qmx_source_set_scroll) \
    X(qmx_source_set_transform) \
    X(qmx_video_configure) \
    X(qmx_video_width) \
    X(qmx_video_height) \
    X(qmx_video_fps) \
    X(qmx_scene_create) \
    X(qmx_scene_destroy) \
    X(qmx_scene_clear) \
    X(qmx_scene_set_background) \
    X(qmx_scene_add_layer) \
    X(qmx_layer_remove) \
    X(qmx_layer_set_crop) \
    X(qmx_layer_set_radius) \
    X(qmx_layer_set_visible) \
    X(qmx_stats_compositor_ms) \
    X(qmx_stats_encoder_load) \
    X(qmx_stats_fps) \
    X(qmx_stats_frames_dropped) \
    X(qmx_program_set) \
    X(qmx_preview_set) \
    X(qmx_monitor_grab) \
    X(qmx_camera_count) \
    X(qmx_camera_name) \
    X(qmx_camera_start) \
    X(qmx_camera_stop) \
    X(qmx_capture_error) \
    X(qmx_media_open) \
    X(qmx_media_play) \
    X(qmx_media_pause) \
    X(qmx_media_stop) \
    X(qmx_media_seek) \
    X(qmx_media_set_loop) \
    X(qmx_media_state) \
    X(qmx_media_position) \
    X(qmx_media_duration) \
    X(qmx_media_probe_duration) \
    X(qmx_encoder_start) \
    X(qmx_encoder_stop) \
    X(qmx_encoder_error) \
    X(qmx_encoder_name) \
    X(qmx_encoder_target_bitrate) \
    X(qmx_encoder_set_bitrate) \
    X(qmx_encoder_request_keyframe) \
    X(qmx_display_count) \
    X(qmx_display_name) \
    X(qmx_window_count) \
    X(qmx_window_handle) \
    X(qmx_window_title) \
    X(qmx_screen_start) \
    X(qmx_screen_stop)

// One id per bound export, in the order of the list above.
enum class HollinExportId : std::size_t {
#define HOLLIN_EXPORT_ID(name) name,
    HOLLIN_BOUND_EXPORTS(HOLLIN_EXPORT_ID)
#undef HOLLIN_EXPORT_ID
};

inline constexpr std::size_t kHollinExportCount = 0
#define HOLLIN_EXPORT_ONE(name) +1
    HOLLIN_BOUND_EXPORTS(HOLLIN_EXPORT_ONE)
#undef HOLLIN_EXPORT_ONE
    ;
static_assert(kHollinExportCount == 110, "the application binds 110 of the core's exports");

// The function-pointer type of each export, from its prototype in the core's header.
template <HollinExportId id>
struct HollinExportTraits;

#define HOLLIN_EXPORT_TRAITS(name)                                \
    template <>                                                   \
    struct HollinExportTraits<HollinExportId::name> {             \
        using Fn = decltype(&::name);                             \
    };
HOLLIN_BOUND_EXPORTS(HOLLIN_EXPORT_TRAITS)
#undef HOLLIN_EXPORT_TRAITS

// The C name of an export by its id (for error texts and lookups).
const char* hollinExportName(HollinExportId id);
