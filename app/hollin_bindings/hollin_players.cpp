// Music, jingle and cue players, and the media-file player.
#include "hollin_bindings/hollin.h"

#include "hollin_bindings/hollin_library.h"
#include "hollin_bindings/hollin_text.h"

namespace {

// The core's general failure, answered here for a path the core must not see.
constexpr int kRefusedStatus = -1;
// Answered by mediaProbeDuration for a refused path. It is negative, so it cannot be taken for the
// length of an empty file.
constexpr double kUnreadableDurationSeconds = -1.0;

// Passed with each jingle, because jinglePlay offers its caller no gain or ducking choice.
constexpr float kJingleGain = 1.0f;
constexpr int kJingleDucksBed = 1;

}  // namespace

// A path holding a NUL gets kRefusedStatus and the core is not called. Otherwise the core's own
// status is passed on unchanged. The converted path stays in a named local because constData()
// points into it, so the bytes must live until the export returns.
int Hollin::musicLoad(const QString& path) {
    const auto utf8 = pathToCore(path);
    return utf8 ? callExport<HollinExportId::qmx_music_load>(utf8->constData()) : kRefusedStatus;
}

void Hollin::musicPlay() { callExport<HollinExportId::qmx_music_play>(); }
void Hollin::musicPause() { callExport<HollinExportId::qmx_music_pause>(); }
void Hollin::musicStop() { callExport<HollinExportId::qmx_music_stop>(); }

// The core's raw state goes through deckStateFromCore, as in the jingle, cue and media players, so
// callers handle one enum for all four.
DeckState Hollin::musicState() {
    return deckStateFromCore(callExport<HollinExportId::qmx_music_state>());
}

double Hollin::musicPosition() { return callExport<HollinExportId::qmx_music_position>(); }
double Hollin::musicDuration() { return callExport<HollinExportId::qmx_music_duration>(); }

void Hollin::setCrossfadeSeconds(double seconds) {
    callExport<HollinExportId::qmx_music_set_crossfade>(seconds);
}

int Hollin::jinglePlay(const QString& path) {
    const auto utf8 = pathToCore(path);
    return utf8 ? callExport<HollinExportId::qmx_jingle_play>(utf8->constData(), kJingleGain, kJingleDucksBed)
                : kRefusedStatus;
}

DeckState Hollin::jingleState() {
    return deckStateFromCore(callExport<HollinExportId::qmx_jingle_state>());
}

void Hollin::cueStop() { callExport<HollinExportId::qmx_cue_stop>(); }

DeckState Hollin::cueState() {
    return deckStateFromCore(callExport<HollinExportId::qmx_cue_state>());
}

// The refusal comes before the export is reached, so a refused path causes no open request for
// this source.
int Hollin::mediaOpen(int source, const QString& path) {
    const auto utf8 = pathToCore(path);
    return utf8 ? callExport<HollinExportId::qmx_media_open>(source, utf8->constData()) : kRefusedStatus;
}

void Hollin::mediaPlay() { callExport<HollinExportId::qmx_media_play>(); }
void Hollin::mediaPause() { callExport<HollinExportId::qmx_media_pause>(); }
void Hollin::mediaStop() { callExport<HollinExportId::qmx_media_stop>(); }

void Hollin::mediaSeek(double seconds) {
    callExport<HollinExportId::qmx_media_seek>(seconds);
}

// The flag crosses the boundary as an int, 1 for on and 0 for off.
void Hollin::setMediaLoop(bool on) {
    callExport<HollinExportId::qmx_media_set_loop>(on ? 1 : 0);
}

DeckState Hollin::mediaState() {
    return deckStateFromCore(callExport<HollinExportId::qmx_media_state>());
}

double Hollin::mediaPosition() { return callExport<HollinExportId::qmx_media_position>(); }
double Hollin::mediaDuration() { return callExport<HollinExportId::qmx_media_duration>(); }

// Takes a path of its own, whereas mediaDuration takes none.
double Hollin::mediaProbeDuration(const QString& path) {
    const auto utf8 = pathToCore(path);
    return utf8 ? callExport<HollinExportId::qmx_media_probe_duration>(utf8->constData())
                : kUnreadableDurationSeconds;
}
