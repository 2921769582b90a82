// The diagnostics page's texts, apart from its widgets: the five-line summary, which log lines
// read as failures, and what copying and exporting hand over.
#pragma once

#include "services/engine/engine_state.h"
#include "services/store/stored_data_backup.h"

#include <QString>
#include <QStringList>

class Engine;

namespace diagnostics_page {

// Everything the summary reads, so it can be built from a running engine or from a table.
struct SummaryInputs {
    QString osVersion;
    QString coreVersion;
    int canvasW = 0;
    int canvasH = 0;
    int canvasFps = 0;
    QString encoderName;
    double outputFps = 0.0;
    double compositorMs = 0.0;
    double encoderLoad = 0.0;  // 0…1
    int framesDropped = 0;
    BroadcastState state = BroadcastState::idle;
    int bitrate = 0;
    qint64 backlogMs = 0;
    int queued = 0;
    bool hasMicrophone = false;
    QString captureDeviceName;
    QString audioError;
};

SummaryInputs summaryInputs(Engine& engine);
QString summary(const SummaryInputs& in);

// Shown in the danger colour: the line holds "fail" or "error" (case-sensitive, anywhere).
bool isFailureLine(const QString& line);

// The copied text: the summary, a blank line, then the log oldest first. Credentials are
// masked once more, whatever reached the lines.
QString copyText(const QString& summaryText, const QStringList& linesOldestFirst);
// The exported file's header: the summary and "app <version>+<build>".
QString exportHeader(const QString& summaryText, const QString& appVersion, const QString& buildNumber);

// One line per copy of saved data kept aside, saying where it is (in the interface language).
QStringList keptAsideLines(const QList<KeptAsideCopy>& copies);

}  // namespace diagnostics_page
