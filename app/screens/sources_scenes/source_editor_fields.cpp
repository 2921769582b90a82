// The rows of each source type in the source editor.
#include "screens/sources_scenes/source_editor_rows.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "screens/sources_scenes/source_editor_values.h"
#include "services/engine/capture_checks.h"
#include "services/engine/engine.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "ui/kit/choice_cards.h"
#include "ui/kit/formats.h"
#include "ui/kit/icon.h"
#include "ui/kit/rounding.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// The text is translated here with the arrow glyph added outside t(), so the lookup key stays
// plain English. The object name is left untranslated, so looking the button up doesn't depend on
// the language.
QPushButton* refreshButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("\u21BB  ") + t(text), parent);
    b->setObjectName(name);
    b->setProperty("kind", QStringLiteral("outlined"));
    return b;
}

}  // namespace

// Each getter captures s, a copy of source_, and so goes on reading the source these rows were
// built for even if source_ is set to another one. The setters go through store or storeMany on
// the screen instead. Building the rows writes nothing: a missing key is only displayed with its
// fallback, such as 30 for fps, until the user picks a value.
void SourceEditorScreen::cameraRows(SourceEditorRows& rows) {
    const SourcePtr s = source_;
    rows.note(QStringLiteral("Device"));
    const QStringList entries = source_editor::cameraEntries(cameras_);
    // Taken from the same list as the entries and captured by value, so shownIndex works with the
    // list this drop-down shows even if cameras_ changes before the rows are built again.
    const int count = int(cameras_.size());
    rows.dropDown(
        QStringLiteral("deviceIndex"), entries, QString(),
        [s, count] { return std::optional(source_editor::shownIndex(s->get<int>(QStringLiteral("deviceIndex"), 0), count)); },
        [this](int index) { store(QStringLiteral("deviceIndex"), index, false); });
    QPushButton* rescan = refreshButton(QStringLiteral("Rescan cameras"), QStringLiteral("rescanCameras"), rows.owner());
    // Queued, so the slot runs from the event loop after the button has finished handling its
    // click. Called directly, a slot that rebuilds the rows would delete the button while it is
    // still emitting.
    connect(rescan, &QPushButton::clicked, this, &SourceEditorScreen::rescanCameras, Qt::QueuedConnection);
    rows.add(rescan);
    // A tap can change more than one setting, so resolutionChange returns them together for a
    // single storeMany. The mark is worked out from height alone, with 720 standing in when no
    // height is stored.
    rows.chips(
        QStringLiteral("resolution"), QStringLiteral("Resolution"), source_editor::kResolutions,
        [s] { return source_editor::selectedResolution(s->get<int>(QStringLiteral("height"), 720)); },
        [this](const QString& chip) { storeMany(source_editor::resolutionChange(chip)); });
    // Chips work with text while fps is stored as a number: a stored 30 becomes "30" for the mark,
    // and a tap on "25" stores 25.
    rows.chips(
        QStringLiteral("fps"), QStringLiteral("Frame rate"), {"24", "25", "30", "60"},
        [s] { return QString::number(s->get<int>(QStringLiteral("fps"), 30)); },
        [this](const QString& chip) { store(QStringLiteral("fps"), chip.toInt(), false); });
    rows.switchRow(QStringLiteral("mirror"), QStringLiteral("Mirror"), QStringLiteral("Flip horizontally (selfie view)"),
                   false);
}

// The mode is read once, here, and decides which rows are built, so a new mode gets its own rows
// only when they are built again; a refresh updates just the rows that exist. Mode 0 gets the
// display list, mode 1 the window list, and mode 2 the display list plus the region fields. Frame
// rate and cursor follow in every mode.
void SourceEditorScreen::screenRows(SourceEditorRows& rows) {
    const SourcePtr s = source_;
    const int mode = s->get<int>(QStringLiteral("mode"), 0);
    auto* cards = new ChoiceCards({{0, QStringLiteral("monitor"), QStringLiteral("Display")},
                                   {1, QStringLiteral("web_asset"), QStringLiteral("Window")},
                                   {2, QStringLiteral("crop"), QStringLiteral("Region")}},
                                  mode, rows.owner());
    cards->setObjectName(QStringLiteral("mode"));
    // The chosen card's value, 0, 1 or 2 from the list above, arrives as a QVariant and is stored
    // as an int, the type mode is read back with.
    connect(cards, &ChoiceCards::changed, this, [this](const QVariant& v) { store(QStringLiteral("mode"), v.toInt(), false); });
    rows.add(cards);
    // The drop-down and the region check below both use this copy, so a stored index means the
    // same display to both even if displays_ changes later.
    const QStringList displays = displays_;
    // A region is measured from a display's corner, so mode 2 needs the display choice as much as
    // mode 0 does.
    if (mode == 0 || mode == 2) {
        rows.note(QStringLiteral("Display"));
        const int count = int(displays.size());
        // With an empty list the getter returns nullopt, which dropDown turns into index -1 so
        // that the hint shows instead of an entry. Otherwise a missing index is read as 0.
        rows.dropDown(
            QStringLiteral("index"), displays, QStringLiteral("No display found"),
            [s, count]() -> std::optional<int> {
                if (count == 0) return std::nullopt;
                return source_editor::shownIndex(s->get<int>(QStringLiteral("index"), 0), count);
            },
            [this](int index) { store(QStringLiteral("index"), index, false); });
    }
    if (mode == 1) {
        rows.note(QStringLiteral("Window"));
        QStringList titles;
        for (const WindowInfo& w : windows_) titles.append(w.title);
        // The titles and this copy come from the same list, so the index picked in the drop-down
        // leads to the window with that title. Indexing windows_ in the handler could store
        // another window's handle once the list has been refreshed.
        const QList<WindowInfo> windows = windows_;
        rows.dropDown(
            QStringLiteral("handle"), titles, QStringLiteral("Choose a window"),
            [s, windows] {
                return source_editor::shownWindow(windows, s->get<qint64>(QStringLiteral("handle"), 0),
                                   s->get<QString>(capture::kWindowTitleKey, QString()));
            },
            [this, windows](int index) {
                // An index outside the list stores nothing, so the handle and title already kept
                // stay paired.
                if (index < 0 || index >= windows.size()) return;
                // The title is kept beside the handle: X reuses window ids.
                storeMany({{QStringLiteral("handle"), windows[index].handle},
                           {capture::kWindowTitleKey, windows[index].title}});
            });
        QPushButton* refresh =
            refreshButton(QStringLiteral("Refresh window list"), QStringLiteral("refreshWindows"), rows.owner());
        // Queued like the camera rescan, so that the click is finished before the list and its
        // rows can change.
        connect(refresh, &QPushButton::clicked, this, &SourceEditorScreen::refreshWindows, Qt::QueuedConnection);
        rows.add(refresh);
    }
    if (mode == 2) {
        auto* box = new QWidget(rows.owner());
        box->setObjectName(QStringLiteral("region"));
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        // The first of each pair is the settings key and also the end of the field's object name,
        // so only the second is translated. The fields appear from left to right in this order.
        const QList<std::pair<QString, QString>> fields{
            {QStringLiteral("x"), QStringLiteral("X")},
            {QStringLiteral("y"), QStringLiteral("Y")},
            {QStringLiteral("w"), QStringLiteral("Width")},
            {QStringLiteral("h"), QStringLiteral("Height")}};
        for (const auto& [key, label] : fields) {
            auto* column = new QVBoxLayout;
            auto* l = new QLabel(t(label), box);
            l->setProperty("role", QStringLiteral("muted"));
            column->addWidget(l);
            // The number is filled in once, while building. These fields register no refresh, so a
            // refresh can't overwrite what is being typed.
            auto* edit = new QLineEdit(QString::number(s->get<int>(key, 0)), box);
            edit->setObjectName(QStringLiteral("region:") + key);
            edit->setAccessibleName(t(label));
            // Blocks a minus sign and anything above 99999 as it is typed. An emptied field counts
            // as unfinished rather than invalid, so it still reaches textEdited and regionValue
            // has to deal with an empty string.
            edit->setValidator(new QIntValidator(0, 99999, edit));
            // A plain copy, because a lambda can't portably capture a structured binding before
            // C++20.
            const QString k = key;
            // textEdited reports the user's typing but not setText. The last argument to store is
            // true for typed and dragged values, which come in quick runs, and false for single
            // picks.
            connect(edit, &QLineEdit::textEdited, this,
                    [this, k](const QString& text) { store(k, source_editor::regionValue(text), true); });
            column->addWidget(edit);
            line->addLayout(column);
        }
        rows.add(box);
        rows.note(QStringLiteral("Pixels from the top-left of the chosen display. 0 width/height = to the edge."));
        // Checked against the chosen display before any capture starts.
        auto* warning = new QLabel(t(capture::kRegionOutside), rows.owner());
        warning->setObjectName(QStringLiteral("regionOutside"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textColor(theme::deck().danger).name()));
        rows.add(warning);
        // The refresh list keeps the check below even if the label is deleted first; the guarded
        // pointer then reads null and the check returns at once.
        QPointer<QLabel> w(warning);
        auto check = [w, s, displays] {
            if (!w) return;
            const int index = s->get<int>(QStringLiteral("index"), 0);
            // The size stays empty when the stored index is not in the list or displaySize has no
            // answer, and the warning is then hidden because there is nothing to compare with.
            // With two displays, for instance, a stored index of 2 fails the test 2 < 2.
            const auto size = index >= 0 && index < displays.size() ? capture::displaySize(displays[index]) : std::nullopt;
            w->setVisible(size && !capture::regionFits(s->get<int>(QStringLiteral("x"), 0), s->get<int>(QStringLiteral("y"), 0),
                                                       s->get<int>(QStringLiteral("w"), 0), s->get<int>(QStringLiteral("h"), 0),
                                                       *size));
        };
        // Run once now, as the label would otherwise appear together with its parent whatever the
        // region is. Registering it afterwards repeats the test on each refresh, so the warning
        // follows edits to the region and to the display.
        check();
        rows.addRefresh(check);
    }
    // These choices differ from the camera's. A stored rate that is not among them, such as 24,
    // leaves every chip unmarked rather than being changed.
    rows.chips(
        QStringLiteral("fps"), QStringLiteral("Frame rate"), {"15", "30", "60"},
        [s] { return QString::number(s->get<int>(QStringLiteral("fps"), 30)); },
        [this](const QString& chip) { store(QStringLiteral("fps"), chip.toInt(), false); });
    rows.switchRow(QStringLiteral("cursor"), QStringLiteral("Show mouse cursor"), QString(), true);
    rows.note(QStringLiteral("Apply changes by stopping and starting the source."));
}

// Four overlay types get rows here, and any other type adds none. The fallback for "On air now"
// depends on the type: with nothing stored, a lower third and a ticker show as off, a clock and a
// logo as on.
void SourceEditorScreen::overlayRows(SourceEditorRows& rows) {
    const SourcePtr s = source_;
    switch (s->type) {
        case SourceType::lowerThird:
            // The screen's texts_ goes along with the key, so text typed so far survives when the
            // rows are built again.
            rows.textField(QStringLiteral("title"), QStringLiteral("Name / title"), texts_);
            rows.textField(QStringLiteral("subtitle"), QStringLiteral("Second line"), texts_);
            // The stored name passes through normalizeDesign before it is compared with the chips,
            // while a tap stores the chip's own name.
            rows.chips(
                QStringLiteral("style"), QStringLiteral("Design"), source_editor::kDesigns,
                [s] { return OverlayRenderer::normalizeDesign(s->get<QString>(QStringLiteral("style"), QStringLiteral("modern"))); },
                [this](const QString& chip) { store(QStringLiteral("style"), chip, false); });
            rows.iconRow();
            rows.fileRow(QStringLiteral("logoPath"), QStringLiteral("Logo for this lower third (empty = station logo)"),
                         {"png", "jpg", "jpeg", "webp"});
            rows.colorRow(QStringLiteral("argb"), QStringLiteral("Theme colour"));
            rows.switchRow(QStringLiteral("autoHide"), QStringLiteral("Hide itself after a few seconds"),
                           QStringLiteral("Useful when you tend to forget to turn it off"), false);
            // The slider exists only if autoHide was on when the rows were built, so flipping the
            // switch above shows or removes it only with the next build. The slider gives
            // fractions, but whole seconds are stored: 6.4 becomes 6 and 6.5 becomes 7.
            if (s->get<bool>(QStringLiteral("autoHide"), false))
                rows.slider(
                    QStringLiteral("autoHideSec"), QStringLiteral("Shown for"), 2, 20,
                    [s] { return s->get<double>(QStringLiteral("autoHideSec"), 6); },
                    [s] {
                        return ui::wholeText(s->get<double>(QStringLiteral("autoHideSec"), 6)) + QStringLiteral(" s");
                    },
                    [this](double v) { store(QStringLiteral("autoHideSec"), int(ui::roundHalfAway(v)), true); });
            rows.switchRow(QStringLiteral("visible"), QStringLiteral("On air now"), QString(), false);
            break;
        case SourceType::ticker:
            // The final true asks for the three-line field, which also accepts line breaks.
            rows.textField(QStringLiteral("text"),
                           QStringLiteral("Fallback text (used only when no entries were added in Presenter \u2192 Ticker)"),
                           texts_, true);
            // Rounded before storing, like the seconds above: a position worth 120.5 is stored as
            // the int 121.
            rows.slider(
                QStringLiteral("speed"), QStringLiteral("Speed"), 40, 400,
                [s] { return s->get<double>(QStringLiteral("speed"), 120); },
                [s] { return ui::wholeText(s->get<double>(QStringLiteral("speed"), 120)) + QStringLiteral(" px/s"); },
                [this](double v) { store(QStringLiteral("speed"), int(ui::roundHalfAway(v)), true); });
            rows.colorRow(QStringLiteral("argb"), QStringLiteral("Background"));
            rows.switchRow(QStringLiteral("visible"), QStringLiteral("On air now"), QString(), false);
            break;
        case SourceType::clock:
            rows.chips(
                QStringLiteral("format"), QStringLiteral("Format"), {"24h", "12h"},
                [s] { return s->get<QString>(QStringLiteral("format"), QStringLiteral("24h")); },
                [this](const QString& chip) { store(QStringLiteral("format"), chip, false); });
            rows.switchRow(QStringLiteral("showDate"), QStringLiteral("Show date"), QString(), false);
            rows.switchRow(QStringLiteral("visible"), QStringLiteral("On air now"), QString(), true);
            break;
        case SourceType::logo:
            rows.fileRow(QStringLiteral("path"), QStringLiteral("Choose a logo (empty = channel logo)"),
                         {"png", "jpg", "jpeg", "webp"});
            // The corner is stored as its position in kCorners, so reordering that list would
            // change the meaning of saved values. shownCorner has to return a valid position,
            // because its result indexes the list directly. A tapped chip comes from the same
            // list, so indexOf finds it.
            rows.chips(
                QStringLiteral("corner"), QStringLiteral("Corner"), source_editor::kCorners,
                [s] { return source_editor::kCorners[source_editor::shownCorner(s->get<int>(QStringLiteral("corner"), 1))]; },
                [this](const QString& chip) { store(QStringLiteral("corner"), int(source_editor::kCorners.indexOf(chip)), false); });
            // Size and opacity are stored as fractions and, unlike speed, not rounded: rounding
            // 0.12 to a whole number would leave 0. Only the text beside the slider is turned into
            // a percentage.
            rows.slider(
                QStringLiteral("size"), QStringLiteral("Size"), 0.05, 0.30,
                [s] { return s->get<double>(QStringLiteral("size"), 0.12); },
                [s] { return source_editor::percentText(s->get<double>(QStringLiteral("size"), 0.12)); },
                [this](double v) { store(QStringLiteral("size"), v, true); });
            rows.slider(
                QStringLiteral("opacity"), QStringLiteral("Opacity"), 0.10, 1.0,
                [s] { return s->get<double>(QStringLiteral("opacity"), 0.9); },
                [s] { return source_editor::percentText(s->get<double>(QStringLiteral("opacity"), 0.9)); },
                [this](double v) { store(QStringLiteral("opacity"), v, true); });
            rows.switchRow(QStringLiteral("visible"), QStringLiteral("On air now"), QString(), true);
            break;
        default: break;
    }
}

// Covers the types whose rows are few or mostly informative; a type not listed adds nothing.
void SourceEditorScreen::otherRows(SourceEditorRows& rows) {
    const SourcePtr s = source_;
    const DeckColors& c = theme::deck();
    switch (s->type) {
        case SourceType::mediaDeck:
            // The empty role leaves this text without a role style, so it reads as normal text
            // rather than as a side note.
            rows.note(QStringLiteral("The media deck plays whatever the playlist is on. Put this source in a scene and "
                                     "control playback from the studio's Media deck card."),
                      QString());
            break;
        case SourceType::image:
            rows.fileRow(QStringLiteral("path"), QStringLiteral("Choose an image"),
                         {"png", "jpg", "jpeg", "webp", "bmp", "gif"});
            break;
        // Until a colour is stored, colorRow shows opaque black.
        case SourceType::color: rows.colorRow(QStringLiteral("argb"), QStringLiteral("Colour")); break;
        case SourceType::holding:
            rows.textField(QStringLiteral("title"), QStringLiteral("Title"), texts_);
            rows.textField(QStringLiteral("subtitle"), QStringLiteral("Subtitle"), texts_);
            rows.colorRow(QStringLiteral("argb"), QStringLiteral("Background"));
            rows.switchRow(QStringLiteral("showLogo"), QStringLiteral("Show channel logo"), QString(), true);
            break;
        case SourceType::presenter: {
            auto* line = new QWidget(rows.owner());
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(ui::iconLabel(QStringLiteral("menu_book"), 24, QColor::fromRgba(c.accentText), line));
            auto* text = new QLabel(t("Managed from Presenter \u2014 pick a song or Bible verse there and it "
                                      "fills this source automatically."),
                                    line);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            rows.add(line);
            // The presenter keeps its background under bgArgb, not under the argb key that the
            // other colour rows use.
            rows.colorRow(QStringLiteral("bgArgb"), QStringLiteral("Background"));
            break;
        }
        case SourceType::remoteCamera: {
            // Read once while the rows are built, and no refresh is registered for it, so a phone
            // that connects later shows up with the next build. Without an engine the source
            // counts as not connected.
            const bool connected = services_.engine && services_.engine->isSourceRunning(s);
            auto* line = new QWidget(rows.owner());
            line->setObjectName(QStringLiteral("remoteStatus"));
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(0, 0, 0, 0);
            // One colour for both icon and text, so the two can't disagree about the state.
            const QRgb colour = connected ? c.ok : c.muted;
            row->addWidget(ui::iconLabel(connected ? QStringLiteral("smartphone") : QStringLiteral("phonelink_erase"), 24,
                                         QColor::fromRgba(colour), line));
            auto* text = new QLabel(connected ? t("Connected \u2014 receiving video now.")
                                              : t("Not connected right now. Re-pair it from Sources \u2192 "
                                                  "Phone / tablet camera if it drops."),
                                    line);
            text->setObjectName(QStringLiteral("remoteStatusText"));
            text->setWordWrap(true);
            text->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name()));
            row->addWidget(text, 1);
            rows.add(line);
            rows.switchRow(QStringLiteral("mirror"), QStringLiteral("Mirror (front-facing camera)"), QString(), false);
            break;
        }
        default: break;
    }
}
