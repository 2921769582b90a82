#include "screens/studio/audio_rules.h"

#include <algorithm>

namespace studio {

MicPill micPill(bool gateOn, bool gateOpen, MicMode mode, bool hasMicrophone) {
    if (gateOn && !gateOpen && mode != MicMode::off) return MicPill::gate;
    if (mode == MicMode::always && hasMicrophone) return MicPill::live;
    return MicPill::none;
}

FaderLook faderLook(const QString& icon, bool muted) {
    if (muted) return {QStringLiteral("volume_off"), QStringLiteral("Unmute"), true, true};
    return {icon, QStringLiteral("Mute"), false, false};
}

std::optional<QString> deviceAudioNote(const std::optional<QString>& systemAudioError, bool deckCanPlay) {
    if (systemAudioError) return *systemAudioError;
    if (!deckCanPlay) return QStringLiteral("Captures everything your PC plays through the default output device.");
    return std::nullopt;
}

std::optional<QString> musicBedName(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    const qsizetype cut = std::max(path->lastIndexOf(QLatin1Char('/')), path->lastIndexOf(QLatin1Char('\\')));
    return path->mid(cut + 1);
}

QString monitorSubtitle(bool monitorOn) {
    return monitorOn ? QStringLiteral("Hearing the programme mix in your headphones")
                     : QStringLiteral("Off \u2014 turn on with headphones to hear the mix (speakers would feed back into the mic)");
}

}  // namespace studio
