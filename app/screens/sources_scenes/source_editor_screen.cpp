/*
 * Builds the page from two blocks, the live picture and the rows, that are emptied and rebuilt
 * independently inside containers that stay put. Each block remembers a short text describing the
 * state it was built for, from liveState() and fieldsShape(). An edit goes to the studio library;
 * the change signals of the library and the engine come back through follow(), which compares
 * those texts and rebuilds a block only when its text differs. Rows whose shape is unchanged are
 * refreshed in place, so the widget being typed in or dragged survives.
 */
#include "screens/sources_scenes/source_editor_screen.h"

#include "screens/sources_scenes/live_monitor.h"
#include "screens/sources_scenes/source_editor_rows.h"
#include "screens/sources_scenes/source_start.h"
#include "services/engine/engine.h"
#include "services/store/studio_library.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/pill.h"
#include "ui/shell/navigator.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A type listed here shows the block only once the engine has also given the source a picture
// slot; see liveState().
bool hasLiveBlock(SourceType type) {
    return type == SourceType::camera || type == SourceType::screen || type == SourceType::mediaDeck ||
           type == SourceType::remoteCamera;
}

QPushButton* barButton(const QString& text, const QString& name, bool outlined, QWidget* parent) {
    auto* b = new QPushButton(ui::actionText(text), parent);
    b->setObjectName(name);
    if (outlined) b->setProperty("kind", QStringLiteral("outlined"));
    return b;
}

}  // namespace

// The title reads source->type from the parameter, which works because the base class is
// initialised before source_ takes the pointer by move.
SourceEditorScreen::SourceEditorScreen(AppServices& services, SourcePtr source, QWidget* parent)
    : PageScaffold(t(sourceTypeLabel(source->type)), parent), services_(services), source_(std::move(source)) {
    setObjectName(QStringLiteral("sourceEditorScreen"));
    const DeckColors& c = theme::deck();
    QToolButton* del = ui::iconButton(QStringLiteral("delete"), t("Delete"), this);
    del->setObjectName(QStringLiteral("delete"));
    del->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(c.danger).name()));
    connect(del, &QToolButton::clicked, this, &SourceEditorScreen::remove);
    addAction(del);

    // The device lists are read once when the page opens.
    if (services_.engine) {
        if (source_->type == SourceType::camera) cameras_ = services_.engine->native().cameras();
        if (source_->type == SourceType::screen) {
            displays_ = services_.engine->native().displays();
            windows_ = services_.engine->native().windows();
        }
    }

    // This container keeps the block's place at the top of the page while buildLive() replaces
    // what is in it, or hides it.
    live_ = new QWidget(this);
    live_->setObjectName(QStringLiteral("liveBlock"));
    liveLayout_ = new QVBoxLayout(live_);
    liveLayout_->setContentsMargins(0, 0, 0, 0);
    liveLayout_->setSpacing(8);
    body()->addWidget(live_);

    // The name field stays outside both rebuilt blocks. The name is part of liveState(), so
    // storing a typed name rebuilds the live block, and a field inside it would lose its focus and
    // cursor.
    auto* nameBox = new QWidget(this);
    auto* nameColumn = new QVBoxLayout(nameBox);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(4);
    auto* nameLabel = new QLabel(t("Name"), nameBox);
    nameLabel->setProperty("role", QStringLiteral("muted"));
    nameColumn->addWidget(nameLabel);
    auto* name = new QLineEdit(source_->name(), nameBox);
    name->setObjectName(QStringLiteral("name"));
    name->setAccessibleName(t("Name"));
    // The field keeps what was typed; the stored name is trimmed, or the type's label when empty.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (services_.studio) services_.studio->editSourceSoon(source_, [text](SourceDef& s) { s.setName(text); });
    });
    nameColumn->addWidget(name);
    body()->addWidget(nameBox);

    fields_ = new QWidget(this);
    fields_->setObjectName(QStringLiteral("fields"));
    body()->addWidget(fields_);

    // Both containers must exist by now. Building here also sets liveShown_ and fieldsShown_,
    // which follow() compares against.
    buildLive();
    buildFields();

    auto* followSoon = new PanelRefresh([this] { follow(); }, this);
    followSoon->follow(services_.studio, &StudioLibrary::changed);
    followSoon->follow(services_.engine, &Engine::changed);
}

// Defined here, where SourceEditorRows is a complete type, because the unique_ptr member needs
// that to delete it.
SourceEditorScreen::~SourceEditorScreen() = default;

void SourceEditorScreen::store(const QString& key, const QJsonValue& value, bool soon) {
    if (!services_.studio) return;
    // Key and value are captured by copy, since a coalesced edit can run after this call has
    // returned.
    auto change = [key, value](SourceDef& s) { s.config.insert(key, value); };
    if (soon)
        services_.studio->editSourceSoon(source_, change);
    else
        services_.studio->editSource(source_, change);
}

void SourceEditorScreen::storeMany(const QJsonObject& values) {
    if (!services_.studio || values.isEmpty()) return;
    // All values go into one edit, so a pair such as width and height is never stored half
    // changed. An empty object makes no edit.
    services_.studio->editSource(source_, [values](SourceDef& s) {
        for (auto it = values.begin(); it != values.end(); ++it) s.config.insert(it.key(), it.value());
    });
}

void SourceEditorScreen::follow() {
    // The two blocks are checked separately: a new frame size rebuilds the picture and leaves the
    // rows alone. Rebuilt rows need no refresh, as they read their values while being built.
    if (liveState() != liveShown_) buildLive();
    if (fieldsShape() != fieldsShown_)
        buildFields();
    else if (rows_)
        rows_->refresh();
}

// --- live block ---

QString SourceEditorScreen::liveState() const {
    // An empty text means that there is no live block to show: no engine, a type without one, or
    // no slot yet.
    if (!services_.engine || !hasLiveBlock(source_->type)) return {};
    const auto slot = services_.engine->pictureSlotOf(source_->id);
    if (!slot) return {};
    const bool running = services_.engine->isSourceRunning(source_);
    QString size;
    if (running)
        size = QString::number(services_.engine->native().sourceWidth(*slot)) + QStringLiteral("\u00D7") +
               QString::number(services_.engine->native().sourceHeight(*slot));
    // Everything the block displays goes into the text, so a change in any part triggers a
    // rebuild. Slot 2 running at 1280×720 as "Cam 1" without an error gives 2, 1, 1280×720, Cam 1
    // and an empty part, joined by a control character that keeps neighbouring parts from running
    // together.
    return QStringList{QString::number(*slot), QString::number(running), size, source_->name(),
                       services_.engine->sourceErrors().value(source_->id)}
        .join(QChar(0x1F));
}

void SourceEditorScreen::buildLive() {
    liveShown_ = liveState();
    while (QLayoutItem* item = liveLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The widget leaves the page at once but is deleted later, because this can run inside
            // the click handler of a button in this very block: Stop calls follow(), which comes
            // here.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller, and deleting it does not delete its
        // widget.
        delete item;
    }
    if (liveShown_.isEmpty()) {
        live_->hide();
        return;
    }
    live_->show();
    // A non-empty state proves that the engine exists and the source has a slot, so both can be
    // dereferenced from here on.
    const int slot = *services_.engine->pictureSlotOf(source_->id);
    const bool running = services_.engine->isSourceRunning(source_);
    LiveMonitorTarget monitorTarget;
    monitorTarget.kind = 2;
    monitorTarget.slot = slot;
    monitorTarget.fps = 12;
    monitorTarget.maxWidth = 640;
    monitorTarget.label = source_->name().toUpper();
    liveLayout_->addWidget(makeLiveMonitor(services_, monitorTarget, live_));

    auto* bar = new QWidget(live_);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // The media deck gets the picture and the frame size, but no start, stop or switch button.
    if (source_->type != SourceType::mediaDeck) {
        if (!running) {
            QPushButton* startButton =
                barButton(QStringLiteral("\u25B6  ") + t("Start"), QStringLiteral("start"), false, bar);
            connect(startButton, &QPushButton::clicked, this, &SourceEditorScreen::start);
            row->addWidget(startButton);
        } else {
            QPushButton* stop = barButton(QStringLiteral("\u25A0  ") + t("Stop"), QStringLiteral("stop"), true, bar);
            connect(stop, &QPushButton::clicked, this, [this] {
                if (services_.engine) services_.engine->stopSource(source_);
                // Following directly swaps Stop for Start without waiting for the engine's change
                // signal.
                follow();
            });
            row->addWidget(stop);
        }
        if (source_->type == SourceType::camera) {
            QPushButton* sw =
                barButton(QStringLiteral("\u21C4  ") + t("Switch"), QStringLiteral("switchCamera"), true, bar);
            connect(sw, &QPushButton::clicked, this, [this] {
                if (services_.engine) services_.engine->switchCamera(source_);
            });
            row->addWidget(sw);
        }
    }
    row->addStretch(1);
    if (running) {
        auto* size = new Pill(QString::number(services_.engine->native().sourceWidth(slot)) + QStringLiteral("\u00D7") +
                                  QString::number(services_.engine->native().sourceHeight(slot)),
                              bar);
        size->setObjectName(QStringLiteral("frameSize"));
        row->addWidget(size);
    }
    liveLayout_->addWidget(bar);
    const QString error = services_.engine->sourceErrors().value(source_->id);
    // The error is shown whether or not the source is running, so a failed start stays explained
    // beside the Start button.
    if (!error.isEmpty()) {
        auto* text = new QLabel(t(error), live_);
        text->setObjectName(QStringLiteral("liveError"));
        text->setWordWrap(true);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(theme::deck().danger).name()));
        liveLayout_->addWidget(text);
    }
}

void SourceEditorScreen::start() {
    // The callback captures the page itself; startSourceFrom() drops it if the page is gone by the
    // time the start finishes.
    if (services_.engine) startSourceFrom(this, *services_.engine, source_, [this] { follow(); });
}

void SourceEditorScreen::remove() {
    QPointer<SourceEditorScreen> self(this);
    const bool yes = ui::confirmDestructive(this, t("Remove this source?"), t("Remove"),
                                 t("It is removed from every scene that uses it."));
    // The page can be destroyed while the question is open, so the guarded pointer is tested
    // before any member is touched.
    if (!yes || !self || !services_.studio) return;
    services_.studio->removeSource(source_);
    // Inside a navigator the page leaves through its own back button, as if the operator had
    // pressed it; elsewhere it closes as a window.
    if (Navigator::of(this))
        backButton()->click();
    else
        close();
}

// --- rows ---

void SourceEditorScreen::rescanCameras() {
    // The device list is not part of fieldsShape(), so follow() would not notice a new camera; the
    // rows are rebuilt explicitly. Without an engine the previous list stays.
    if (services_.engine) cameras_ = services_.engine->native().cameras();
    buildFields();
}

void SourceEditorScreen::refreshWindows() {
    if (services_.engine) windows_ = services_.engine->native().windows();
    buildFields();
}

QString SourceEditorScreen::fieldsShape() const {
    // Holds just the settings that call for different rows. A screen source in mode 2 gives its
    // type name and ":2"; moving its region leaves the text as it is, so the rows are only
    // refreshed.
    QStringList shape{sourceTypeName(source_->type)};
    if (source_->type == SourceType::screen) shape << QString::number(source_->get<int>(QStringLiteral("mode"), 0));
    if (source_->type == SourceType::lowerThird)
        shape << QString::number(source_->get<bool>(QStringLiteral("autoHide"), false));
    if (source_->type == SourceType::remoteCamera && services_.engine)
        shape << QString::number(services_.engine->isSourceRunning(source_));
    return shape.join(QLatin1Char(':'));
}

void SourceEditorScreen::buildFields() {
    fieldsShown_ = fieldsShape();
    // The old rows go first, so that no stored refresh function outlives the widgets it updates.
    rows_.reset();
    // A widget accepts a new layout only after its old one is gone. Deleting the layout leaves the
    // child widgets in place, so the loop below removes them.
    delete fields_->layout();
    for (QWidget* child : fields_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    auto* column = new QVBoxLayout(fields_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    rows_ = std::make_unique<SourceEditorRows>(
        fields_, column, source_,
        [this](const QString& key, const QJsonValue& value, SourceEditorRows::Write write) {
            store(key, value, write == SourceEditorRows::Write::soon);
        });
    // The four overlay graphics share one builder. Types not named here, such as the media deck,
    // images and phone cameras, fall to otherRows().
    switch (source_->type) {
        case SourceType::camera: cameraRows(*rows_); break;
        case SourceType::screen: screenRows(*rows_); break;
        case SourceType::lowerThird:
        case SourceType::ticker:
        case SourceType::clock:
        case SourceType::logo: overlayRows(*rows_); break;
        default: otherRows(*rows_); break;
    }
}
