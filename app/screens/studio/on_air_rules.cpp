/*
 * Turns a snapshot of the broadcast and the pre-flight warnings into texts, tones, icon names and
 * choices, without drawing anything or keeping state between calls. The statistics and the notices
 * are built the same way: each entry is appended under its own condition, so the order of the
 * blocks is the order of the returned list. The test for an attempt in progress is shared by the
 * main button, the statistics and the notices, which keeps them agreeing on what counts as busy.
 * For the pre-flight check, one function derives the buttons to offer from the warnings and
 * another turns the answer into what to do next.
 */
#include "screens/studio/on_air_rules.h"

#include "ui/kit/formats.h"
#include "ui/text/strings.h"

namespace studio {

StatePill statePill(BroadcastState state) {
    switch (state) {
    case BroadcastState::idle: return {t("OFF AIR"), Tone::faint};
    case BroadcastState::connecting: return {t("CONNECTING"), Tone::warn};
    case BroadcastState::reconnecting: return {t("RECONNECTING"), Tone::warn};
    case BroadcastState::live: return {t("ON AIR"), Tone::live};
    case BroadcastState::failed: return {t("FAILED"), Tone::danger};
    }
    // Reached only by a value outside the enumeration, which then reads as off air; the switch has
    // no default case.
    return {t("OFF AIR"), Tone::faint};
}

bool isBusy(BroadcastState state) {
    return state == BroadcastState::connecting || state == BroadcastState::reconnecting;
}

MainButton mainButton(BroadcastState state) {
    // An attempt still connecting or reconnecting gets the ending button too, so it can be stopped
    // before it is live.
    if (state == BroadcastState::live || isBusy(state)) return {t("End broadcast"), QStringLiteral("stop"), true};
    if (state == BroadcastState::failed) return {t("Try again"), QStringLiteral("sensors"), false};
    return {t("Go live"), QStringLiteral("sensors"), false};
}

// Up to 799 ms is good, 800 to 2999 is slow and 3000 upwards is struggling. The unhealthy notice
// has its own threshold of 1500, so a backlog of 1600 ms reads "Network slow" here and also raises
// that notice.
Health networkHealth(qint64 backlogMs) {
    if (backlogMs <= 799) return {t("Network good"), Tone::ok};
    if (backlogMs >= 3000) return {t("Network struggling"), Tone::danger};
    return {t("Network slow"), Tone::warn};
}

QList<Stat> onAirStats(const OnAirInputs& in) {
    const bool live = in.state == BroadcastState::live;
    const bool busy = isBusy(in.state);
    const OutputEncoding& e = in.encoding;
    QList<Stat> stats;

    QString quality = QString::number(e.height) + QLatin1Char('p') + QString::number(e.fps) + QStringLiteral(" \u00b7 ");
    // The measured uplink has a meaning only while live; in the other states the configured
    // bitrate stands in its place.
    quality += live ? ui::fmtKbps(in.uplinkKbps) : QString::number(e.kbps) + QStringLiteral(" kbps");
    stats.append({QStringLiteral("high_quality"), quality, Tone::plain, QStringLiteral("quality")});

    // Shown only when the encoder's bitrate differs from the configured one: 3000 against a
    // configured 4500 gives "encoder 3000 kbps". Zero or less counts as no reading and adds
    // nothing.
    if (live && in.bitrate > 0 && in.bitrate != e.kbps) {
        stats.append({QStringLiteral("speed"), QStringLiteral("encoder ") + QString::number(in.bitrate) + QStringLiteral(" kbps"),
                      Tone::warn, QStringLiteral("encoder")});
    }
    if (live) {
        stats.append({QStringLiteral("data_usage"), ui::fmtBytes(in.streamBytes), Tone::plain, QStringLiteral("sent")});
        const Health health = networkHealth(in.backlogMs);
        stats.append({QStringLiteral("network_check"), health.text, health.tone, QStringLiteral("network")});
    }
    if (live || in.recording) {
        // The load is a fraction, so 0.42 is multiplied to 42 before the percent sign.
        stats.append({QStringLiteral("movie"),
                      ui::fixed(in.outputFps, 0) + QStringLiteral(" fps \u00b7 enc ") +
                          ui::wholeText(in.encoderLoad * 100.0) + QLatin1Char('%'),
                      Tone::plain, QStringLiteral("fps")});
    }
    // Lost frames belong to the broadcast or recording running; none is reported while off air.
    if ((live || in.recording) && in.droppedFrames > 0) {
        // The word is looked up first and lowercased afterwards, so the lookup key must stay
        // "Dropped".
        stats.append({QStringLiteral("warning"), QString::number(in.droppedFrames) + QLatin1Char(' ') + t("Dropped").toLower(),
                      Tone::warn, QStringLiteral("dropped")});
    }
    if (in.reconnects > 0) {
        // Singular and plural are two separate lookup keys, and the count is put in after the
        // lookup, so both texts must keep their %1.
        stats.append({QStringLiteral("sync_problem"),
                      t(in.reconnects == 1 ? "%1 reconnect" : "%1 reconnects").arg(in.reconnects),
                      Tone::plain, QStringLiteral("reconnects")});
    }
    if (in.recording) {
        stats.append({QStringLiteral("fiber_manual_record"),
                      QStringLiteral("REC ") + ui::fmtDuration(in.recordSeconds) + QStringLiteral(" \u00b7 ") +
                          ui::fmtBytes(in.recordBytes),
                      Tone::danger, QStringLiteral("rec")});
    }
    // Leaves idle and failed, where the address to be used next is of interest. An incomplete
    // target shows the missing key instead of a host.
    if (!live && !busy) {
        QString server;
        if (in.channel.target.isComplete()) {
            server = in.channel.target.host();
            if (in.channel.target.serverUrl.toLower().startsWith(QStringLiteral("rtmps://"))) server += QStringLiteral(" (RTMPS)");
        } else {
            server = t("No stream key");
        }
        stats.append({QStringLiteral("dns"), server, Tone::plain, QStringLiteral("server")});
    }
    // The tally appears from two destinations on: with three of which two are live it reads "2/3
    // destinations live".
    if (in.statuses.size() >= 2) {
        qsizetype liveCount = 0;
        for (const DestinationStatus& s : in.statuses) liveCount += s.isLive() ? 1 : 0;
        stats.append({QStringLiteral("hub"),
                      QString::number(liveCount) + QLatin1Char('/') + QString::number(in.statuses.size()) +
                          QStringLiteral(" destinations live"),
                      Tone::plain, QStringLiteral("destinations")});
    }
    return stats;
}

QList<CardNotice> onAirNotices(const OnAirInputs& in) {
    const bool live = in.state == BroadcastState::live;
    QList<CardNotice> notices;
    // The engine's message is passed on only while failed, connecting or reconnecting; in the idle
    // and live states it is left out even when it is not empty.
    if (!in.message.isEmpty() && (in.state == BroadcastState::failed || isBusy(in.state))) {
        notices.append({QStringLiteral("info"), in.message, Tone::info, false, QStringLiteral("message")});
    }
    if (live) {
        const DestinationStatus* named = nullptr;
        bool someNotLive = false;
        for (const DestinationStatus& s : in.statuses) {
            if (s.isLive()) continue;
            someNotLive = true;
            // Keeps the first destination that is down and has an error text; later ones do not
            // replace it. The pointer refers into in.statuses, which is not changed during the
            // call.
            if (!named && !s.error.isEmpty()) named = &s;
        }
        // Either condition is enough for the notice, and there is at most one. A named
        // destination's error takes precedence over the upload text, even when the backlog is over
        // the threshold too.
        if (in.backlogMs >= kUnhealthyBacklogMs || someNotLive) {
            QString text;
            if (named) {
                text = t("Stream unhealthy") + QStringLiteral(": ") + named->name + QStringLiteral(" \u2014 ") + named->error;
            } else {
                text = t("Low upload speed") +
                       QStringLiteral(" \u2014 the bitrate is being lowered automatically. Move closer to the router or "
                                      "switch to a wired/4G connection.");
            }
            notices.append({QStringLiteral("warning"), text, Tone::warn, false, QStringLiteral("health")});
        }
    }
    // Independent of the broadcast state, so this line can follow either of the notices above.
    // Manual channels are exempt.
    if (!in.channel.manual && !in.channel.target.isComplete()) {
        notices.append({QString(),
                        QStringLiteral("No stream key on this channel yet \u2014 open the panel \u2192 Airdeck to generate "
                                       "one, then refresh channels."),
                        Tone::warn, true, QStringLiteral("no-key")});
    }
    return notices;
}

QString endBroadcastBody(const Channel& channel) {
    return channel.liveOnly ? QStringLiteral("The channel goes off air until you go live again.")
                            : QStringLiteral("The channel falls back to its schedule.");
}

// The match is exact and case-sensitive; a code not listed here does not block.
bool isBlockingIssue(const QString& code) {
    return code == QLatin1String("key") || code == QLatin1String("proto") || code == QLatin1String("net");
}

PreflightChoices preflightChoices(const QList<PreflightIssue>& issues) {
    PreflightChoices choices;
    bool blocking = false;
    for (const PreflightIssue& issue : issues) {
        // Both flags only ever switch on during the loop, so the order of the warnings does not
        // matter. "mic" together with "net" gives micOn without anyway; an empty list gives anyway
        // without micOn.
        blocking = blocking || isBlockingIssue(issue.code);
        choices.micOn = choices.micOn || issue.code == QLatin1String("mic");
    }
    choices.anyway = !blocking;
    return choices;
}

PreflightOutcome preflightOutcome(std::optional<PreflightAnswer> answer) {
    // A dialog closed without an answer counts as cancel: the default outcome does not proceed.
    if (!answer) return {};
    switch (*answer) {
    case PreflightAnswer::cancel: return {};
    case PreflightAnswer::anyway: return {true, false};
    case PreflightAnswer::micOn: return {true, true};
    }
    return {};
}

QString recordingSavedText(const QString& path) {
    // An empty path is replaced by the folder word, giving "Recording saved to Recordings".
    return QStringLiteral("Recording saved to ") + (path.isEmpty() ? QStringLiteral("Recordings") : path);
}

}  // namespace studio
