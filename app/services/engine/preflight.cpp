/*
 * Runs a fixed series of independent checks over a channel and a snapshot of the studio and adds a
 * warning for each one that fails. No check ends the run, so one call can return several warnings,
 * and an empty list means that none of them found a problem.
 */
#include "services/engine/preflight.h"

#include "services/engine/broadcast_targets.h"

// A missing callback or an unknown source id counts as no picture, so a camera or screen passes
// only when the context can confirm that it runs.
bool layerShowsPicture(const LayerDef& layer, const PreflightContext& context) {
    if (!layer.visible || !context.source) return false;
    const SourcePtr source = context.source(layer.source);
    if (!source) return false;
    switch (source->type) {
    case SourceType::mediaDeck:
        return true;
    case SourceType::camera:
    case SourceType::screen:
    case SourceType::remoteCamera:
        return context.running && context.running(*source);
    default:
        return true;  // drawn, image and colour sources always have a picture
    }
}

QList<PreflightIssue> preflight(const Channel& channel, const PreflightContext& context) {
    QList<PreflightIssue> issues;
    const StreamTarget target = trimmedTarget(channel.target);
    if (!target.isComplete()) {
        issues.append({QStringLiteral("key"), QString::fromUtf8(channel.manual ? preflight_text::kKeyManual
                                                                               : preflight_text::kKeyPanel)});
    }
    if (!target.isSupported()) issues.append({QStringLiteral("proto"), QString::fromUtf8(preflight_text::kProto)});

    bool picture = false;
    if (context.programScene) {
        for (const LayerDef& layer : context.programScene->layers) {
            if (layerShowsPicture(layer, context)) {
                picture = true;
                break;
            }
        }
    }
    if (!picture) issues.append({QStringLiteral("black"), QString::fromUtf8(preflight_text::kBlack)});

    // A muted mic alone is not enough: with micOff and musicPlaying both set, something is still
    // heard and no warning is added.
    if (context.micOff && !context.systemAudio && !context.deckPlaying && !context.musicPlaying)
        issues.append({QStringLiteral("mic"), QString::fromUtf8(preflight_text::kMic)});
    if (!context.online) issues.append({QStringLiteral("net"), QString::fromUtf8(preflight_text::kNet)});
    return issues;
}
