#pragma once

#include "hollin_bindings/hollin_enums.h"

#include <QString>
#include <optional>

// The audio and headphones cards' decisions: the microphone pill, how a fader looks while
// muted, the notes under the device-audio and music-bed faders.
namespace studio {

enum class MicPill { none, gate, live };

// "GATE" while the noise gate holds a working microphone closed; "LIVE" while an always-on
// microphone is present; otherwise nothing. Nothing while the sound server does not answer: an
// open microphone then captures nothing.
MicPill micPill(bool gateOn, bool gateOpen, MicMode mode, bool hasMicrophone, bool soundServerSilent);

struct FaderLook {
    QString icon;      // the fader's own icon, or volume-off while muted
    QString tooltip;   // "Mute" or "Unmute", as written
    bool danger = false;     // the mute button in the danger colour
    bool faintLabel = false; // the label in the faint colour
};

FaderLook faderLook(const QString& icon, bool muted);

// The note under "Device audio": the capture's error (in the interface language), else while the
// engine cannot start it yet the explanation, else none.
std::optional<QString> deviceAudioNote(const std::optional<QString>& systemAudioError, bool deckCanPlay);

// A sound-device error of the core ("Label (reason)") in the interface language: the label and
// the reasons the core itself writes are looked up; a reason from the sound server or a device
// name stays as written.
QString audioErrorText(const QString& coreError);

// The warning over the audio card while the programme's sound is not whole: first a sound server
// that keeps the devices waiting (what the devices show may be old), else no mixing at all
// (nothing reaches the programme), else no working microphone (the core's reason, or "No
// microphone detected.", also while the core does not run); none while a microphone feeds the
// mix.
std::optional<QString> audioWarning(bool coreReady, bool mixing, bool hasMicrophone, const QString& audioError,
                                    bool soundServerSilent);

// The file name of a music bed: what follows the last "/" or "\"; none without a file.
std::optional<QString> musicBedName(const std::optional<QString>& path);

// The headphones card's subtitle.
QString monitorSubtitle(bool monitorOn);

}  // namespace studio
