/*
 * Shows either the studio or a channel picker, depending on whether the session has a selected
 * channel, and turns key presses into engine actions. syncSession makes that choice at
 * construction and on each session change. buildLayout fills the body and runs again when a resize
 * crosses the width limit, while the app bar, the recording watch and its notice are made once and
 * outlive the bodies. While shown, the screen filters the application's events, and eventFilter
 * hands shortcuts to run. A non-null picker_ means the studio is hidden; resizing, key filtering
 * and the first appearance stop early on it.
 */
#include "screens/studio/studio_screen.h"

#include "screens/account/channel_picker_slot.h"
#include "screens/studio/audio_card.h"
#include "screens/studio/headphones_card.h"
#include "screens/studio/on_air_card.h"
#include "screens/studio/page_update_dialogs.h"
#include "screens/studio/record_start.h"
#include "screens/studio/recording_failure_notice.h"
#include "screens/studio/recording_stop_watch.h"
#include "screens/studio/studio_app_bar.h"
#include "screens/studio/studio_monitors.h"
#include "screens/studio/studio_rules.h"
#include "screens/studio/studio_slots.h"
#include "services/account/session.h"
#include "services/account/updater.h"
#include "services/engine/engine.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "ui/kit/notice.h"
#include "ui/kit/standing_notice.h"
#include "ui/theme/theme.h"
#include "ui/tour/tour.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace studio {

namespace {

// The 1-px line between the wide layout's columns.
class ColumnLine : public QWidget {
public:
    explicit ColumnLine(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgba(theme::deck().line)); }
};

// Returns the scroll area for the caller to place and hands out, through column, the layout inside
// it that takes the cards.
QScrollArea* scrollColumn(const QString& key, const QMargins& insets, bool alwaysShowBar, QVBoxLayout*& column,
                          QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(alwaysShowBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget(scroll);
    inner->setProperty("role", QStringLiteral("page"));
    column = new QVBoxLayout(inner);
    column->setContentsMargins(insets);
    column->setSpacing(0);
    scroll->setWidget(inner);
    return scroll;
}

// The columns have no spacing of their own, so each card brings the gap above it; the first passes
// 0.
void addCard(QVBoxLayout* column, QWidget* card, int spaceBefore) {
    if (spaceBefore > 0) column->addSpacing(spaceBefore);
    column->addWidget(card);
}

}  // namespace

StudioScreen::StudioScreen(AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("studioScreen"));
    setProperty("role", QStringLiteral("page"));
    // A plain QWidget subclass draws a style sheet's background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    // The screen takes the focus when shown or clicked, so that its shortcuts work; it is no Tab
    // stop, having nothing of its own to mark.
    setFocusPolicy(Qt::ClickFocus);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    studio_ = new QWidget(this);
    studio_->setObjectName(QStringLiteral("studio"));
    auto* studioColumn = new QVBoxLayout(studio_);
    studioColumn->setContentsMargins(0, 0, 0, 0);
    studioColumn->setSpacing(0);
    appBar_ = new StudioAppBar(services, studio_);
    studioColumn->addWidget(appBar_);
    column_->addWidget(studio_);

    updatePage_ = new PageUpdateDialogs(this);
    if (services.engine) {
        // Owned by the screen and not by the body, so a rebuilt layout leaves it running; each new
        // OnAirCard is given this same watch.
        recordWatch_ = new RecordingStopWatch(services.engine->broadcast(), this);
        connect(recordWatch_, &RecordingStopWatch::finished, this,
                [this](const QString& text, bool error) { ui::showSnack(this, text, error); });
        recordingNotice_ = new StandingNotice(studio_);
        recordingNotice_->setObjectName(QStringLiteral("recording-notice"));
        auto* noticeRow = new QHBoxLayout();
        noticeRow->setContentsMargins(12, 10, 12, 0);
        noticeRow->addWidget(recordingNotice_);
        // Added before any body exists, which places the notice between the app bar and the cards;
        // buildLayout appends the body below it.
        studioColumn->addLayout(noticeRow);
        tellRecordingFailures(*recordingNotice_, *recordWatch_, services.engine->broadcast());
        connect(services.engine, &Engine::changed, this, &StudioScreen::checkAudioRoute);
    }
    if (services.session) connect(services.session, &Session::changed, this, &StudioScreen::syncSession);
    // Comes last because with a channel selected it builds the cards, which need the recording
    // watch and the studio's column in place.
    syncSession();
}

StudioScreen::~StudioScreen() {
    // The hideEvent override no longer runs once this destructor is done, so a screen destroyed
    // while shown takes its filter off here.
    if (filtering_) qApp->removeEventFilter(this);
}

// Safe to repeat for the same session state: the picker is made only when there is none, and the
// body only when none has been built. On a change of channel the existing body stays and its cards
// are told.
void StudioScreen::syncSession() {
    const std::optional<Channel> channel = services_.session ? services_.session->selected() : std::nullopt;
    if (!channel) {
        if (!picker_) {
            picker_ = account::makeChannelPicker(services_, false, this);
            picker_->setObjectName(picker_->objectName().isEmpty() ? QStringLiteral("channel-picker-in-place")
                                                                   : picker_->objectName());
            column_->addWidget(picker_);
        }
        studio_->hide();
        picker_->show();
        return;
    }
    if (picker_) {
        // Deletion waits for the event loop, so a picker whose own handler led here is not
        // destroyed while that handler runs. picker_ is cleared at once, because
        // maybeFirstAppearance below tests it.
        picker_->deleteLater();
        picker_->hide();
        picker_ = nullptr;
    }
    studio_->show();
    appBar_->setChannel(channel);
    // A card already built is told the new channel; one built by the next line gets it through its
    // constructor.
    if (onAir_) onAir_->setChannel(*channel);
    // The width may not be final before the first layout pass; resizeEvent rebuilds the body if it
    // then falls on the other side of the limit.
    if (!built_) buildLayout(useWideLayout(width()));
    maybeFirstAppearance();
}

void StudioScreen::buildLayout(bool wide) {
    const std::optional<Channel> channel = services_.session ? services_.session->selected() : std::nullopt;
    if (!channel) return;
    // The cards are children of the body and go with it, so monitors_, onAir_ and audio_ point at
    // nothing valid until they are set again below. Nothing in between may use them.
    delete body_;
    wide_ = wide;
    built_ = true;
    body_ = new QWidget(studio_);
    body_->setObjectName(wide ? QStringLiteral("studio-wide") : QStringLiteral("studio-narrow"));
    static_cast<QVBoxLayout*>(studio_->layout())->addWidget(body_, 1);

    monitors_ = new StudioMonitors(services_, wide, body_);
    // A card whose services are absent leaves its member null and is replaced by a placeholder, so
    // both layouts below can add the widgets without testing.
    onAir_ = services_.engine ? new OnAirCard(services_, *channel, recordWatch_, body_) : nullptr;
    audio_ = services_.engine && services_.settings ? new AudioCard(services_, body_) : nullptr;
    QWidget* onAir = onAir_ ? static_cast<QWidget*>(onAir_) : placeholderCard(QStringLiteral("Go live"), body_);
    QWidget* audio = audio_ ? static_cast<QWidget*>(audio_) : placeholderCard(QStringLiteral("Audio"), body_);
    QWidget* headphones = services_.settings ? static_cast<QWidget*>(new HeadphonesCard(services_, body_))
                                             : placeholderCard(QStringLiteral("Headphones"), body_);

    if (wide) {
        auto* row = new QHBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QVBoxLayout* left = nullptr;
        QVBoxLayout* right = nullptr;
        // Shares of 13 and 7 are 65 % and 35 %: of 1101 px the line takes 1, the left column 715
        // and the right 385.
        row->addWidget(scrollColumn(QStringLiteral("studio-left-scroll"), {16, 4, 10, 32}, false, left, body_), 13);
        row->addWidget(new ColumnLine(body_));
        row->addWidget(scrollColumn(QStringLiteral("studio-right-scroll"), {10, 4, 20, 32}, true, right, body_), 7);
        addCard(left, monitors_, 0);
        addCard(left, makeSceneStrip(services_, body_), 12);
        addCard(left, onAir, 14);
        addCard(left, makeMediaDeckCard(services_, body_), 14);
        left->addStretch(1);
        addCard(right, makePresenterPanel(services_, body_), 0);
        addCard(right, audio, 14);
        addCard(right, makeOverlaysCard(services_, body_), 14);
        addCard(right, makeBumpersCard(services_, body_), 14);
        addCard(right, headphones, 14);
        right->addStretch(1);
    } else {
        auto* row = new QVBoxLayout(body_);
        row->setContentsMargins(0, 0, 0, 0);
        QVBoxLayout* list = nullptr;
        // One list for all the cards, in an order of its own: audio follows the on-air card
        // directly and the presenter panel comes after the media deck.
        row->addWidget(scrollColumn(QStringLiteral("studio-left-scroll"), {14, 4, 14, 32}, false, list, body_));
        addCard(list, monitors_, 0);
        addCard(list, makeSceneStrip(services_, body_), 12);
        addCard(list, onAir, 14);
        addCard(list, audio, 14);
        addCard(list, makeMediaDeckCard(services_, body_), 14);
        addCard(list, makePresenterPanel(services_, body_), 14);
        addCard(list, makeOverlaysCard(services_, body_), 14);
        addCard(list, makeBumpersCard(services_, body_), 14);
        addCard(list, headphones, 14);
        list->addStretch(1);
    }
}

void StudioScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (picker_) return;
    const bool wide = useWideLayout(width());
    // The body is rebuilt only when the limit is crossed: from 1200 to 1150 it stays, at 1090 it
    // is replaced.
    if (!built_ || wide != wide_) buildLayout(wide);
}

void StudioScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The flag keeps installing and removing in pairs. The filter sits on the application so that
    // shortcuts work whichever widget of the window has the focus.
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    if (!picker_) setFocus(Qt::OtherFocusReason);
    maybeFirstAppearance();
}

void StudioScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
}

void StudioScreen::maybeFirstAppearance() {
    // Called from both syncSession and showEvent, since either the channel or the showing may come
    // last. The flag is set before the timer fires, so a second call in between does not queue the
    // work twice.
    if (firstAppearanceDone_ || picker_ || !isVisible()) return;
    firstAppearanceDone_ = true;
    // After the frame has been drawn, and only while this screen still exists.
    QTimer::singleShot(0, this, [this] {
        // The update check and the tour exclude each other, so no update dialog comes up over a
        // first tour. Without settings the tour counts as unseen.
        if (services_.settings && services_.settings->tourSeen) {
            if (services_.updater) services_.updater->checkOnce(updatePage_);
        } else {
            showEncoderTour(this);
        }
    });
}

void StudioScreen::checkAudioRoute() {
    // The engine is asked last, so its notice is not consumed while the picker shows.
    if (picker_ || !services_.engine || !services_.engine->consumeAudioRouteChangeNotice()) return;
    const QString device = services_.engine->captureDeviceName();
    const QString text =
        device.isEmpty() ? QStringLiteral("Microphone switched.") : QStringLiteral("Now listening through: ") + device;
    // Shown from the event loop and not inside the engine's signal; with this as context, the call
    // is dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this, text] { ui::showSnack(this, text); });
}

// Sees events before the widget they are meant for; returning true keeps them from it, false lets
// them through untouched.
bool StudioScreen::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // A key first reaches the native window object, which is no QWidget, and then the widget.
    // Passing over the first keeps one press from acting twice. Keys for other windows are left
    // alone.
    if (!target || picker_ || !isVisible() || target->window() != window()) return false;
    // The tour's card has the keys while it shows: no shortcut acts under it.
    if (tourHoldsKeys(window())) return false;
    // An open dialog or menu keeps its keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const KeyInput input{key->key(), key->nativeScanCode(), key->modifiers(), key->isAutoRepeat()};
    const int scenes = services_.studio ? int(services_.studio->scenes().size()) : 0;
    const Shortcut shortcut = shortcutFor(input, scenes);
    // Auto-repeats of a toggle are swallowed too, so that no control acts on them either.
    const bool swallowedRepeat = input.autoRepeat && shortcutFor({input.key, input.nativeScanCode, input.modifiers, false},
                                                                 scenes).action != ShortcutAction::none;
    if (shortcut.action == ShortcutAction::none && !swallowedRepeat) return false;
    // Qt sends ShortcutOverride ahead of the key press. Accepting it makes the key arrive as an
    // ordinary KeyPress instead of setting off another shortcut, and only that second event runs
    // the action. For a swallowed repeat the action is none, so run does nothing.
    event->accept();
    if (type == QEvent::KeyPress) run(shortcut);
    return true;
}

// Maps and runs a key without the filter's tests for window, tour and popups. The result says
// whether the key is a shortcut, and is true even when run finds nothing to act on, as without an
// engine.
bool StudioScreen::handleKey(const KeyInput& input) {
    const int scenes = services_.studio ? int(services_.studio->scenes().size()) : 0;
    const Shortcut shortcut = shortcutFor(input, scenes);
    if (shortcut.action == ShortcutAction::none) return false;
    run(shortcut);
    return true;
}

void StudioScreen::run(const Shortcut& shortcut) {
    Engine* engine = services_.engine;
    if (!engine) return;
    switch (shortcut.action) {
    case ShortcutAction::none: return;
    case ShortcutAction::takePreview: engine->takePreview(); return;
    case ShortcutAction::toggleMute: engine->setMicMuted(!engine->micMuted()); return;
    case ShortcutAction::toggleRecord:
        // A refused start is shown as the record button shows it.
        if (engine->recording()) {
            engine->stopRecording();
        } else {
            startRecordingFrom(*engine, this);
        }
        return;
    case ShortcutAction::togglePlay: engine->togglePlay(); return;
    case ShortcutAction::takeScene:
    case ShortcutAction::previewScene: {
        if (!services_.studio) return;
        const QList<ScenePtr> scenes = services_.studio->scenes();
        // Positions count from 1: with three scenes 1 to 3 are accepted, and 3 picks index 2. The
        // range is tested against the list just read, not the count used when the key was mapped.
        if (shortcut.position < 1 || shortcut.position > scenes.size()) return;
        // Refers into the local list, which keeps the scene alive for the whole call even if the
        // library's own list changes meanwhile.
        const ScenePtr& scene = scenes.at(shortcut.position - 1);
        if (shortcut.action == ShortcutAction::takeScene) {
            engine->take(scene);
        } else {
            engine->preview(scene);
        }
        return;
    }
    }
}

}  // namespace studio
