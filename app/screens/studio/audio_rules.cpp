/*
 * Turns plain audio state into what the studio's cards show. The functions keep no state and touch
 * no widgets: each tests its inputs in a fixed order and the first match wins, so the order of the
 * tests is the priority. Both the warning and the device-audio note pass the core's errors through
 * audioErrorText().
 */
#include "screens/studio/audio_rules.h"

#include "ui/text/strings.h"

#include <algorithm>

namespace studio {

MicPill micPill(bool gateOn, bool gateOpen, MicMode mode, bool hasMicrophone, bool soundServerSilent) {
    if (soundServerSilent) return MicPill::none;
    // Tested before "live", so an always-on microphone behind a closed gate reads GATE and changes
    // to LIVE once the gate opens.
    if (gateOn && !gateOpen && mode != MicMode::off) return MicPill::gate;
    if (mode == MicMode::always && hasMicrophone) return MicPill::live;
    return MicPill::none;
}

FaderLook faderLook(const QString& icon, bool muted) {
    if (muted) return {QStringLiteral("volume_off"), QStringLiteral("Unmute"), true, true};
    return {icon, QStringLiteral("Mute"), false, false};
}

std::optional<QString> deviceAudioNote(const std::optional<QString>& systemAudioError, bool deckCanPlay) {
    if (systemAudioError) return audioErrorText(*systemAudioError);
    if (!deckCanPlay) return QStringLiteral("Captures everything your PC plays through the default output device.");
    return std::nullopt;
}

QString audioErrorText(const QString& coreError) {
    // The labels and reasons the core writes itself; anything else is the server's or a name.
    static const char* const kLabels[] = {
        "System audio capture unavailable",
        "System audio capture failed to start",
        "Microphone unavailable",
        "No audio device",
        "Audio device failed to start",
        "Audio system could not be initialised",
    };
    static const char* const kReasons[] = {
        "no output device",
        "its output device was removed",
        "no sound server",
        "no input device",
        "the output device has no monitor",
        "the sound server did not answer",
        "not connected",
    };
    // Splits at the first " (", so a reason may contain brackets of its own. A text whose label is
    // not in the list is returned unchanged, whatever its reason.
    const qsizetype open = coreError.indexOf(QStringLiteral(" ("));
    const QString label = open < 0 ? coreError : coreError.left(open);
    bool known = false;
    for (const char* candidate : kLabels) known = known || label == QLatin1String(candidate);
    if (!known) return coreError;
    if (open < 0 || !coreError.endsWith(QLatin1Char(')'))) return t(label);
    // The 3 removed from the length are the space and the two brackets. For "No audio device (not
    // connected)" the size is 31 and open is 15, so 13 characters are taken from position 17: "not
    // connected".
    QString reason = coreError.mid(open + 2, coreError.size() - open - 3);
    for (const char* candidate : kReasons) {
        if (reason == QLatin1String(candidate)) {
            reason = t(reason);
            break;
        }
    }
    return t(label) + QStringLiteral(" (") + reason + QLatin1Char(')');
}

std::optional<QString> audioWarning(bool coreReady, bool mixing, bool hasMicrophone, const QString& audioError,
                                    bool soundServerSilent) {
    if (soundServerSilent) {
        return t("The sound server does not answer. The studio goes on; the audio devices follow once it answers.");
    }
    // Missing mixing counts only once the core is ready; before that, the last line answers with
    // the core's error or the microphone text.
    if (coreReady && !mixing) return t("No sound is being mixed: the programme is silent.");
    if (coreReady && hasMicrophone) return std::nullopt;
    return audioError.isEmpty() ? t("No microphone detected.") : audioErrorText(audioError);
}

std::optional<QString> musicBedName(const std::optional<QString>& path) {
    if (!path) return std::nullopt;
    // lastIndexOf() gives -1 when a separator is absent, so a bare "intro.mp3" has cut -1 and is
    // taken whole from position 0.
    const qsizetype cut = std::max(path->lastIndexOf(QLatin1Char('/')), path->lastIndexOf(QLatin1Char('\\')));
    return path->mid(cut + 1);
}

QString monitorSubtitle(bool monitorOn) {
    return monitorOn ? QStringLiteral("Hearing the programme mix in your headphones")
                     : QStringLiteral("Off \u2014 turn on with headphones to hear the mix (speakers would feed back into the mic)");
}

}  // namespace studio
