// The warnings shown before going live, in this order: "key" (no complete stream target),
// "proto" (not RTMP or RTMPS), "black" (nothing on programme shows a picture), "mic" (nothing
// will be heard) and "net" (offline). Warnings only: the operator may still go live.
#pragma once

#include "models/channel.h"
#include "models/scene.h"
#include "models/source_def.h"
#include "services/engine/broadcast_state.h"

#include <QList>
#include <functional>
#include <optional>

struct PreflightContext {
    ScenePtr programScene;
    std::function<SourcePtr(const QString& id)> source;
    // A camera or screen source whose capture runs, or a phone camera that sent a picture
    // within the last 5 s (the engine's isSourceRunning).
    std::function<bool(const SourceDef& source)> running;
    bool micOff = false;
    bool systemAudio = false;
    bool deckPlaying = false;
    bool musicPlaying = false;
    bool online = true;
};

// Whether a programme layer puts a picture on screen.
bool layerShowsPicture(const LayerDef& layer, const PreflightContext& context);

QList<PreflightIssue> preflight(const Channel& channel, const PreflightContext& context);

namespace preflight_text {
inline const char* const kKeyManual = "Enter the server URL and stream key first.";
inline const char* const kKeyPanel =
    "This channel has no stream key yet. Open the panel \u2192 Airdeck to generate one, then refresh.";
inline const char* const kProto = "Only RTMP and RTMPS destinations are supported in this version (SRT/WHIP are not).";
inline const char* const kBlack = "No camera or video source is on programme \u2014 viewers will see a black screen.";
inline const char* const kMic = "Your mic is off and nothing else is playing \u2014 the stream will be silent.";
inline const char* const kNet = "No internet connection \u2014 connect to Wi-Fi or mobile data, then try again.";
}  // namespace preflight_text
