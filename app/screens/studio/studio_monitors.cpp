/*
 * Arranges the two monitors and the button between them, and keeps their captions, borders and
 * aspect in step with the app. The constructor makes live views when there is an engine and plain
 * boxes otherwise, lays them out once for the wide or the narrow form, and connects the services'
 * change signals to refresh. refresh reads its values from the services anew on each call, so it
 * need not know which of them changed.
 */
#include "screens/studio/studio_monitors.h"

#include "screens/studio/studio_controls.h"
#include "screens/studio/studio_rules.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour_keys.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace studio {

StudioMonitors::StudioMonitors(AppServices& services, bool wide, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("monitors"));
    attachTourKey(this, TourKey::program);

    const double aspect = services.engine ? canvasAspect(services.engine->canvasW(), services.engine->canvasH()) : 16.0 / 9.0;
    // Either both views or both boxes exist, never a mix, and programme_ and preview_ point at
    // whichever pair it is. refresh relies on this: it tests programmeView_ alone before using
    // both views and the engine.
    if (services.engine) {
        programmeView_ = new MonitorView(services.engine->native(), MonitorParams{}, this);
        previewView_ = new MonitorView(services.engine->native(), MonitorParams{}, this);
        programme_ = programmeView_;
        preview_ = previewView_;
    } else {
        programmeBox_ = new AspectBox(aspect, this);
        previewBox_ = new AspectBox(aspect, this);
        programme_ = programmeBox_;
        preview_ = previewBox_;
    }
    programme_->setObjectName(QStringLiteral("programme-monitor"));
    preview_->setObjectName(QStringLiteral("preview-monitor"));
    take_ = new FilledButton(QStringLiteral("swap_horiz"), t("Take"), 44, this);
    take_->setObjectName(QStringLiteral("take"));
    connect(take_, &QAbstractButton::clicked, this, [this] {
        if (services_.engine) services_.engine->takePreview();
    });

    if (wide) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* left = new QVBoxLayout;
        left->setSpacing(8);
        left->addWidget(preview_);
        left->addWidget(take_);
        // The stretches take up the height one column has to spare, so monitors and button stay at
        // the top instead of being spread out.
        left->addStretch(1);
        row->addLayout(left, 2);
        auto* right = new QVBoxLayout;
        right->addWidget(programme_);
        right->addStretch(1);
        // Shares of 2 and 3 after the 10-px gap: a block 1010 px wide gives about 400 to the
        // preview and 600 to the programme.
        row->addLayout(right, 3);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(programme_);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(preview_, 1, Qt::AlignTop);
        row->addWidget(take_, 1, Qt::AlignTop);
        column->addLayout(row);
    }

    if (services.engine) connect(services.engine, &Engine::changed, this, &StudioMonitors::refresh);
    if (services.studio) connect(services.studio, &StudioLibrary::changed, this, &StudioMonitors::refresh);
    if (services.settings) connect(services.settings, &AppSettings::changed, this, &StudioMonitors::refresh);
    // Sets captions, aspect and the button's state before the first paint, without waiting for a
    // change signal.
    refresh();
}

void StudioMonitors::refresh() {
    const DeckColors& d = theme::deck();
    const ScenePtr programScene = services_.studio ? services_.studio->programScene() : nullptr;
    const ScenePtr previewScene = services_.studio ? services_.studio->previewScene() : nullptr;
    const QString programName = programScene ? programScene->name() : QString();
    const QString previewName = previewScene ? previewScene->name() : QString();
    // A null pointer stands for no scene and leaves the caption as the word alone; a scene with an
    // empty name still gets the separator.
    programmeLabel_ = monitorLabel(QStringLiteral("Live"), programScene ? &programName : nullptr);
    previewLabel_ = monitorLabel(QStringLiteral("Preview"), previewScene ? &previewName : nullptr);
    // Read again each time, because the engine's canvas may have no usable size when the monitors
    // are made.
    const double aspect = services_.engine ? canvasAspect(services_.engine->canvasW(), services_.engine->canvasH()) : 16.0 / 9.0;
    if (programmeView_) {
        const bool live = services_.engine->state() == BroadcastState::live;
        const bool guides = services_.settings && services_.settings->safeArea;
        programmeView_->setParams(programmeMonitorParams(aspect, programmeLabel_, guides, live, d.live));
        previewView_->setParams(previewMonitorParams(aspect, previewLabel_, d.ok));
    } else {
        programmeBox_->setAspect(aspect);
        previewBox_->setAspect(aspect);
    }
    programme_->setAccessibleName(programmeLabel_);
    preview_->setAccessibleName(previewLabel_);

    // Without settings the value is 0, for which takeSuffix adds nothing; 1 gives "Take (Fade)"
    // before lookup.
    const int transition = services_.settings ? services_.settings->transition : 0;
    take_->setLook(QStringLiteral("swap_horiz"), t("Take") + takeSuffix(transition), d.ok, d.onAccent);
    // With no scene in preview there is nothing to take, so the button is disabled and cannot be
    // clicked.
    take_->setEnabled(previewScene != nullptr);
}

}  // namespace studio
