// The engine's state as the screens read it, grouped by the concern that writes it. Each group
// is a plain record kept by the Engine; the concern named at the record is its only writer,
// every other concern and the screens only read it.
#pragma once

#include "hollin_bindings/hollin_enums.h"
#include "models/channel.h"
#include "services/playout/media_item.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// The native core as last read back (written by the lifecycle and the audio controls).
struct CoreStatus {
    bool ready = false;           // the native core started
    QString audioError;           // the core's last audio error text
    QString captureDeviceName;    // name of the open microphone device
    int canvasW = 1280;           // the canvas as last read back from the core
    int canvasH = 720;
    int canvasFps = 30;
    bool online = true;           // the network is reachable
    QString encoderName;          // the H.264 encoder in use
};

// The overall state of a broadcast.
enum class BroadcastState { idle, connecting, live, reconnecting, failed };

// One destination of the running broadcast, from the broadcast worker's statistics.
struct DestinationStatus {
    QString id;     // the destination's id; "main" for the channel
    QString state;  // "idle", "connecting", "live", "reconnecting" or "failed"
    double kbps = 0.0;
    QString name;
    QString error;  // empty when none; never holds a stream key
    qint64 bytes = 0;
    qint64 backlogMs = 0;
    qint64 dropped = 0;
    qint64 reconnects = 0;

    bool isLive() const { return state == QLatin1String("live"); }
    bool operator==(const DestinationStatus&) const = default;
};

// Going live and recording (written by the going-live concern).
struct BroadcastStatus {
    BroadcastState state = BroadcastState::idle;
    QString message;
    QList<DestinationStatus> statuses;
    int bitrate = 0;
    int queued = 0;
    std::optional<Channel> liveChannel;
    std::optional<QDateTime> liveSince;
    int viewers = 0;
    bool encoderRunning = false;
    bool recording = false;
    double recordSeconds = 0.0;
    qint64 recordBytes = 0;
    std::optional<QString> recordingPath;
    std::optional<QString> lastRecordingPath;

    // live, connecting or reconnecting.
    bool isOnAir() const {
        return state == BroadcastState::live || state == BroadcastState::connecting ||
               state == BroadcastState::reconnecting;
    }
};

// The media deck (written by playout).
struct DeckStatus {
    MediaItemPtr currentItem;             // compared by identity with the playlist's items
    DeckState deckState = DeckState::stopped;
    double position = 0.0;                // seconds
    double duration = 0.0;                // seconds
    std::optional<QString> playingBumper; // id of the bumper that plays (sound or video)
    bool bumperVideo = false;             // a bumper's video clip is on the deck, over everything
    bool deckCanPlay = false;
};

// The audio side (written by the audio controls and the lifecycle's poll).
struct AudioStatus {
    MicMode micMode = MicMode::always;
    bool micMuted = false;
    bool systemMuted = false;
    bool musicMuted = false;
    bool mediaMuted = false;
    bool systemAudio = false;
    std::optional<QString> systemAudioError;
    // As the last audio-route check found the core: its mixing clock runs, a microphone feeds it.
    bool mixing = true;
    bool microphoneOpen = true;
    // A device call has waited on the sound server for longer than it takes when the server
    // answers (as the last poll found it).
    bool soundServerSilent = false;
    DeckState musicState = DeckState::stopped;
    double musicPosition = 0.0;
    std::optional<QString> musicPath;
    DeckState jingleState = DeckState::stopped;
    DeckState cueState = DeckState::stopped;
};
