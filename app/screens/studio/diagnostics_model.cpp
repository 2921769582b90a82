/*
 * Gathers the engine's readings into a plain struct and formats them as the page's summary, so the
 * wording can be produced without an engine. The summary is returned as it is; masking happens in
 * copyText() and exportHeader(), where text is about to leave the page.
 */
#include "screens/studio/diagnostics_model.h"

#include "services/engine/broadcast_state.h"
#include "services/engine/engine.h"
#include "services/store/log_redaction.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/formats.h"
#include "ui/platform_name.h"
#include "ui/text/strings.h"

#include <QSysInfo>
#include <cmath>

namespace diagnostics_page {

SummaryInputs summaryInputs(Engine& engine) {
    SummaryInputs in;
    in.osVersion = QSysInfo::prettyProductName();
    NativeCore& core = engine.native();
    in.coreVersion = core.version();
    in.canvasW = engine.canvasW();
    in.canvasH = engine.canvasH();
    in.canvasFps = engine.canvasFps();
    in.encoderName = engine.encoderName();
    // The core's live figures are read only once the engine is ready. Until then the struct's
    // defaults stand, and the summary shows zeros and "no mic".
    if (engine.ready()) {
        in.outputFps = core.outputFps();
        in.compositorMs = core.compositorMs();
        in.encoderLoad = core.encoderLoad();
        in.framesDropped = core.framesDropped();
        in.hasMicrophone = engine.hasMicrophone();
    }
    in.state = engine.state();
    in.bitrate = engine.bitrate();
    in.backlogMs = engine.backlogMs();
    in.queued = engine.queued();
    in.captureDeviceName = engine.captureDeviceName();
    in.audioError = engine.audioError();
    return in;
}

QString summary(const SummaryInputs& in) {
    const QString dot = QStringLiteral(" · ");
    QStringList lines;
    lines << QString::fromUtf8(kProductName) + dot + QString::fromUtf8(ui::kPlatformName) + QLatin1Char(' ') +
                 in.osVersion;
    // The .arg() calls bind to the canvas literal alone, so a percent sign in the core version is
    // never taken for a placeholder.
    lines << QStringLiteral("core ") + in.coreVersion + QStringLiteral(" · canvas %1x%2@%3").arg(in.canvasW).arg(in.canvasH).arg(in.canvasFps) +
                 QStringLiteral(" · encoder ") + (in.encoderName.isEmpty() ? QStringLiteral("—") : in.encoderName);
    // The load is a fraction and is shown as a whole percentage: 0.347 gives 34.7, rounded to 35%.
    lines << QStringLiteral("fps ") + ui::fixed(in.outputFps, 1) + QStringLiteral(" · compositor ") +
                 ui::fixed(in.compositorMs, 1) + QStringLiteral(" ms per frame drawn · encoder load ") +
                 QString::number(std::llround(in.encoderLoad * 100)) + QStringLiteral("% · dropped ") +
                 QString::number(in.framesDropped);
    lines << QStringLiteral("stream ") + broadcastStateName(in.state) + dot + QString::number(in.bitrate) +
                 QStringLiteral(" kbps · backlog ") + QString::number(in.backlogMs) + QStringLiteral(" ms · queued ") +
                 QString::number(in.queued);
    lines << QStringLiteral("audio ") + (in.hasMicrophone ? QStringLiteral("mic ok") : QStringLiteral("no mic")) + dot +
                 in.captureDeviceName + dot + in.audioError;
    return lines.join(QLatin1Char('\n'));
}

// Plain substring search: "upload failed" matches, "Error 5" does not. The log view asks this for
// each row it paints, so it should stay cheap.
bool isFailureLine(const QString& line) {
    return line.contains(QLatin1String("fail"), Qt::CaseSensitive) ||
           line.contains(QLatin1String("error"), Qt::CaseSensitive);
}

QString copyText(const QString& summaryText, const QStringList& linesOldestFirst) {
    // Masks the joined text, not just the log lines, so that the summary, with its device name and
    // audio error, is covered too.
    return LogRedaction::redact(summaryText + QStringLiteral("\n\n") + linesOldestFirst.join(QLatin1Char('\n')));
}

QString exportHeader(const QString& summaryText, const QString& appVersion, const QString& buildNumber) {
    // The summary ends without a line break, hence the one before "app". Version 1.4.0 with build
    // 27 reads "app 1.4.0+27".
    return LogRedaction::redact(summaryText + QStringLiteral("\napp ") + appVersion + QLatin1Char('+') + buildNumber);
}

QStringList keptAsideLines(const QList<KeptAsideCopy>& copies) {
    QStringList lines;
    for (const KeptAsideCopy& copy : copies) {
        // There is no default branch, so a compiler can warn when a new place is added to the
        // enum; until it gets a case here, such a copy would produce no line.
        switch (copy.where) {
        case KeptAsideWhere::settingsFile: lines.append(t("%1, in the settings file").arg(copy.name)); break;
        case KeptAsideWhere::secureStore: lines.append(t("%1, in the secure store").arg(copy.name)); break;
        // A copy that is a file of its own is listed by its name alone.
        case KeptAsideWhere::file: lines.append(copy.name); break;
        }
    }
    return lines;
}

}  // namespace diagnostics_page
