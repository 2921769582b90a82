#pragma once

#include "models/channel.h"
#include "services/engine/broadcast_state.h"
#include "services/engine/engine_state.h"

#include <QList>
#include <QString>
#include <optional>

// What the on-air card shows for the broadcast as the engine reports it: the state pill, the
// main button, the statistics line by line under their conditions, the notices, and the
// choices of the pre-flight dialog.
namespace studio {

// A palette role; `plain` is the statistic's default (faint icon, muted text).
enum class Tone { plain, faint, ok, warn, danger, live, info };

struct StatePill {
    QString text;  // looked up
    Tone tone = Tone::faint;
};

StatePill statePill(BroadcastState state);

// Connecting or reconnecting.
bool isBusy(BroadcastState state);

struct MainButton {
    QString text;  // looked up
    QString icon;
    bool ends = false;  // "End broadcast": ink fill; otherwise the live colour
};

MainButton mainButton(BroadcastState state);

// The programme's health from the largest backlog.
struct Health {
    QString text;  // looked up
    Tone tone = Tone::ok;
};
Health networkHealth(qint64 backlogMs);

// Everything the statistics and notices are made of, read from the engine and the channel.
struct OnAirInputs {
    BroadcastState state = BroadcastState::idle;
    QString message;
    QList<DestinationStatus> statuses;
    int bitrate = 0;
    bool recording = false;
    double recordSeconds = 0;
    qint64 recordBytes = 0;
    qint64 backlogMs = 0;
    double uplinkKbps = 0;
    qint64 streamBytes = 0;
    qint64 droppedFrames = 0;
    qint64 reconnects = 0;
    double outputFps = 0;
    double encoderLoad = 0;  // 0..1
    OutputEncoding encoding;
    Channel channel;
};

struct Stat {
    QString icon;
    QString text;
    Tone tone = Tone::plain;
    QString key;  // names the statistic for tests and object names
};

QList<Stat> onAirStats(const OnAirInputs& in);

struct CardNotice {
    QString icon;
    QString text;
    Tone tone = Tone::info;
    bool plainLine = false;  // the stream-key line: coloured text without a box
    QString key;
};

// The backlog from which a live stream counts as unhealthy.
inline constexpr qint64 kUnhealthyBacklogMs = 1500;

QList<CardNotice> onAirNotices(const OnAirInputs& in);

// The end-broadcast confirmation's body for the channel.
QString endBroadcastBody(const Channel& channel);

// The pre-flight dialog's buttons for the warnings, and what its answer means.
struct PreflightChoices {
    bool anyway = false;  // "Go live anyway": only without a blocking warning
    bool micOn = false;   // "Turn mic on & go": when a "mic" warning is present
};

bool isBlockingIssue(const QString& code);
PreflightChoices preflightChoices(const QList<PreflightIssue>& issues);

enum class PreflightAnswer { cancel, anyway, micOn };

struct PreflightOutcome {
    bool proceed = false;
    // Switch the microphone on, once going live has succeeded.
    bool micOnAfterGoLive = false;
};

PreflightOutcome preflightOutcome(std::optional<PreflightAnswer> answer);

// The notice once a stopped recording has been written: "Recording saved to <path>".
QString recordingSavedText(const QString& path);

}  // namespace studio
