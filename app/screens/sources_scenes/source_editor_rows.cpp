/*
 * Builds the editor's rows, from chips and sliders to file pickers, text fields and drop-downs,
 * and ties each to one setting of a source. A row's widgets are children of the owner and go into
 * the given layout in call order. User input leaves through the store callback or one supplied by
 * the caller, and the row doesn't write to the source itself. In the other direction, most rows
 * register a refresher that reads the setting again and updates the widgets, and refresh() runs
 * them all. Refreshers must not trigger a store, so those whose setters would set one off block
 * signals first.
 */
#include "screens/sources_scenes/source_editor_rows.h"

#include "screens/sources_scenes/file_picker.h"
#include "screens/sources_scenes/source_editor_values.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/kit/switch.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Expects text that is already translated, unlike note(), which translates its own.
QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

// A round or square colour or icon button drawn by itself.
class Swatch : public QAbstractButton {
public:
    Swatch(QRgb colour, QWidget* parent) : QAbstractButton(parent), colour_(colour) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
    }
    // Only changes the look: it schedules a repaint and emits nothing, so a refresher can call it
    // without causing a store.
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& c = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = selected_ ? 2.5 : 1.0;
        p.setPen(QPen(QColor::fromRgba(selected_ ? c.accent : c.line), border));
        p.setBrush(QColor::fromRgba(colour_));
        // The outline is drawn centred on the ellipse's edge, so the ellipse is moved in by half
        // its width. With the selected width of 2.5 that is 1.25 pixels a side, which keeps the
        // ring inside the 32 pixel widget.
        p.drawEllipse(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2));
    }

private:
    QRgb colour_;
    bool selected_ = false;
};

// A round button that shows one icon, filled with the accent colour when selected. The row that
// owns it decides the selection; a click by itself doesn't change it.
class BadgeButton : public QAbstractButton {
public:
    BadgeButton(const QString& icon, QWidget* parent) : QAbstractButton(parent), icon_(icon) {
        setFixedSize(34, 34);
        setCursor(Qt::PointingHandCursor);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool selected() const { return selected_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& c = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(selected_ ? Qt::NoPen : QPen(QColor::fromRgba(c.line), 1));
        p.setBrush(QColor::fromRgba(selected_ ? c.accent : c.raised));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The pen must be set again after the circle: when selected it is NoPen, and the icon,
        // drawn as text in the icon font, would not appear.
        p.setPen(QColor::fromRgba(selected_ ? c.onAccent : c.ink));
        p.setFont(ui::iconFont(18));
        p.drawText(rect(), Qt::AlignCenter, icon_);
    }

private:
    QString icon_;
    bool selected_ = false;
};

}  // namespace

// The owner and the layout are kept as plain pointers and must stay alive for as long as rows are
// being added.
SourceEditorRows::SourceEditorRows(QWidget* owner, QVBoxLayout* into, SourcePtr source, Store store)
    : owner_(owner), into_(into), source_(std::move(source)), store_(std::move(store)) {}

// Runs in the order the rows were added. Refreshers may outlast their widgets, which is why they
// hold guarded pointers and test them.
void SourceEditorRows::refresh() {
    for (const auto& r : refreshers_) r();
}

void SourceEditorRows::add(QWidget* widget) { into_->addWidget(widget); }

QWidget* SourceEditorRows::note(const QString& text, const QString& role) {
    auto* label = new QLabel(t(text), owner_);
    label->setWordWrap(true);
    label->setProperty("role", role);
    into_->addWidget(label);
    return label;
}

// The chips form no button group, so nothing but the refresher keeps a single one checked. A click
// flips the tapped chip's own checked state before pick runs; tapping the selected chip therefore
// clears its mark until the next refresh sets it again.
void SourceEditorRows::chips(const QString& key, const QString& label, const QStringList& options,
                             std::function<QString()> current, std::function<void(const QString&)> pick) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("chips:") + key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(mutedLabel(t(label), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QList<QPointer<QPushButton>> buttons;
    for (const QString& option : options) {
        auto* chip = new QPushButton(ui::actionText(option), box);
        chip->setObjectName(QStringLiteral("chip:") + option);
        chip->setProperty("kind", QStringLiteral("segment"));
        chip->setCheckable(true);
        // Every tap stores, also on the chip already selected; the refresh sets the marks.
        QObject::connect(chip, &QPushButton::clicked, box, [pick, option] { pick(option); });
        row->addWidget(chip);
        buttons.append(chip);
    }
    row->addStretch(1);
    column->addLayout(row);
    into_->addWidget(box);
    // Needs no signal blocker: setChecked emits toggled, while only clicked is connected to pick.
    auto refresh = [buttons, current] {
        const QString selected = current();
        for (const auto& b : buttons)
            if (b) b->setChecked(b->text() == selected);
    };
    refresh();
    refreshers_.append(refresh);
}

// QSlider knows only whole positions, so the row maps 0 to kSliderSteps onto the range from min to
// max with sliderValue, and back with sliderPosition. Both directions must use the same min and
// max, or the handle would jump after each move.
void SourceEditorRows::slider(const QString& key, const QString& label, double min, double max,
                              std::function<double()> value, std::function<QString()> valueText,
                              std::function<void(double)> moved) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("slider:") + key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(t(label), box), 1);
    auto* text = mutedLabel(QString(), box);
    text->setObjectName(QStringLiteral("valueText"));
    head->addWidget(text);
    column->addLayout(head);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QStringLiteral("slider"));
    slider->setRange(0, source_editor::kSliderSteps);
    slider->setAccessibleName(t(label));
    // valueChanged covers dragging, keys and the wheel alike, but it also fires on setValue, which
    // the refresher has to silence.
    QObject::connect(slider, &QSlider::valueChanged, box,
                     [moved, min, max](int position) { moved(source_editor::sliderValue(position, min, max)); });
    column->addWidget(slider);
    into_->addWidget(box);
    QPointer<QSlider> s(slider);
    QPointer<QLabel> l(text);
    auto refresh = [s, l, value, valueText, min, max] {
        if (!s || !l) return;
        l->setText(valueText());
        // While the user holds the handle only the text follows; setting the position as well
        // would pull the handle away from the pointer.
        if (s->isSliderDown()) return;
        // Without this, showing a value would store it again, rounded to the nearest slider step,
        // even as the row is first built.
        const QSignalBlocker quiet(s);
        s->setValue(source_editor::sliderPosition(value(), min, max));
    };
    refresh();
    refreshers_.append(refresh);
}

// Offers fixed swatches and a hex field for the same setting. Both store at once, and the
// refresher brings the two back into line.
void SourceEditorRows::colorRow(const QString& key, const QString& label) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("colour:") + key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(mutedLabel(t(label), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QList<QPointer<Swatch>> swatches;
    SourcePtr source = source_;
    Store store = store_;
    // Colours are read as 64-bit numbers because 0xFF000000 is 4278190080, more than a signed
    // 32-bit int can hold. That fallback is opaque black.
    auto stored = [source, key] { return source->get<qint64>(key, 0xFF000000); };
    for (qint64 argb : source_editor::swatches()) {
        auto* swatch = new Swatch(QRgb(argb), box);
        swatch->setObjectName(QStringLiteral("swatch:") + source_editor::hexText(argb));
        // The accessible name is also what the refresher compares with the stored colour, so
        // translating or rewording it would lose the mark.
        swatch->setAccessibleName(source_editor::hexText(argb));
        QObject::connect(swatch, &Swatch::clicked, box, [store, key, argb] { store(key, argb, Write::now); });
        row->addWidget(swatch);
        swatches.append(swatch);
    }
    auto* hex = new QLineEdit(box);
    hex->setObjectName(QStringLiteral("hex"));
    hex->setFixedWidth(120);
    hex->setPlaceholderText(QStringLiteral("#RRGGBB"));
    hex->setText(source_editor::hexText(stored()));
    // Typing alone stores nothing; Enter does, and only if the text parses. Otherwise the stored
    // colour stays and the text is left in place to be corrected.
    QObject::connect(hex, &QLineEdit::returnPressed, box, [hex, store, key] {
        if (const auto colour = source_editor::parseHexColour(hex->text())) store(key, *colour, Write::now);
    });
    row->addWidget(hex);
    row->addStretch(1);
    column->addLayout(row);
    into_->addWidget(box);
    QPointer<QLineEdit> field(hex);
    auto refresh = [swatches, field, stored] {
        const qint64 value = stored();
        // A swatch is marked only for a fully opaque colour. For a stored 0x80FF0000 the mask
        // leaves 0x80000000, not 0xFF000000, so no swatch is marked even if the hex text matches.
        for (const auto& s : swatches)
            if (s) s->setSelected(s->accessibleName() == source_editor::hexText(value) &&
                                  (value & qint64(0xFF000000)) == qint64(0xFF000000));
        // The field is left alone while it has focus, so a refresh can't replace a half-typed
        // colour. Once focus has moved on, the next refresh puts the stored colour back over text
        // that was not entered.
        if (field && !field->hasFocus()) field->setText(source_editor::hexText(value));
    };
    refresh();
    refreshers_.append(refresh);
}

void SourceEditorRows::fileRow(const QString& key, const QString& dialogTitle, const QStringList& extensions) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("file:") + key);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(box);
    name->setObjectName(QStringLiteral("fileName"));
    name->setMinimumWidth(80);
    // Ignoring the text's width keeps a long file name from widening the whole editor; the label
    // takes the space that is left, down to the 80 pixels set above.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    auto* choose = new QPushButton(t("Choose"), box);
    choose->setObjectName(QStringLiteral("choose"));
    choose->setProperty("kind", QStringLiteral("outlined"));
    row->addWidget(choose);
    QToolButton* clear = ui::iconButton(QStringLiteral("close"), t("Clear"), box, 20);
    clear->setObjectName(QStringLiteral("clear"));
    row->addWidget(clear);
    into_->addWidget(box);
    Store store = store_;
    SourcePtr source = source_;
    QWidget* owner = owner_;
    QObject::connect(choose, &QPushButton::clicked, box, [store, key, dialogTitle, extensions, owner] {
        // The picker is fetched at each click rather than while building, so one that is replaced
        // later is used. An empty path stores nothing and keeps the current file; only the clear
        // button stores an empty one.
        const QString path = source_editor::filePicker()(owner, t(dialogTitle), extensions);
        if (!path.isEmpty()) store(key, path, Write::now);
    });
    QObject::connect(clear, &QToolButton::clicked, box, [store, key] { store(key, QString(), Write::now); });
    QPointer<QLabel> label(name);
    QPointer<QToolButton> clearButton(clear);
    auto refresh = [label, clearButton, source, key] {
        if (!label) return;
        const QString path = source->get<QString>(key, QString());
        const DeckColors& c = theme::deck();
        if (path.isEmpty()) {
            label->setText(t("No file chosen"));
            label->setProperty("role", QStringLiteral("faint"));
        } else {
            // The name is shortened in the middle, so its start and its extension stay readable,
            // and the full path goes into the tooltip. The floor of 80 matches the label's minimum
            // width.
            label->setText(label->fontMetrics().elidedText(source_editor::fileNameOf(path), Qt::ElideMiddle,
                                                            std::max(80, label->width())));
            label->setToolTip(path);
            label->setProperty("role", QString());
        }
        label->setStyleSheet(path.isEmpty() ? QStringLiteral("color: %1;").arg(theme::textColor(c.faint).name())
                                            : QString());
        // With no file there is nothing to clear, so the button is hidden.
        if (clearButton) clearButton->setVisible(!path.isEmpty());
    };
    refresh();
    refreshers_.append(refresh);
}

// Works on the fixed key "icon" rather than one passed in. Each button carries its icon's key as
// accessible name, and the refresher marks the one equal to the stored key, taking "none" when
// nothing is stored.
void SourceEditorRows::iconRow() {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("icons:icon"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(mutedLabel(t("Badge icon"), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    QList<QPointer<BadgeButton>> buttons;
    Store store = store_;
    for (const source_editor::BadgeIcon& icon : source_editor::badgeIcons()) {
        auto* button = new BadgeButton(icon.icon, box);
        button->setObjectName(QStringLiteral("badge:") + icon.key);
        button->setAccessibleName(icon.key);
        const QString key = icon.key;
        QObject::connect(button, &BadgeButton::clicked, box,
                         [store, key] { store(QStringLiteral("icon"), key, Write::now); });
        row->addWidget(button);
        buttons.append(button);
    }
    row->addStretch(1);
    column->addLayout(row);
    into_->addWidget(box);
    SourcePtr source = source_;
    auto refresh = [buttons, source] {
        const QString stored = source->get<QString>(QStringLiteral("icon"), QStringLiteral("none"));
        for (const auto& b : buttons)
            if (b) b->setSelected(b->accessibleName() == stored);
    };
    refresh();
    refreshers_.append(refresh);
}

// The fallback is only what the switch shows while the key is missing; it is not stored until the
// user toggles.
void SourceEditorRows::switchRow(const QString& key, const QString& title, const QString& subtitle, bool fallback) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("switch:") + key);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(t(title), box));
    if (!subtitle.isEmpty()) texts->addWidget(mutedLabel(t(subtitle), box));
    row->addLayout(texts, 1);
    auto* toggle = new Switch(box);
    toggle->setObjectName(QStringLiteral("switch"));
    toggle->setAccessibleName(t(title));
    row->addWidget(toggle);
    into_->addWidget(box);
    Store store = store_;
    QObject::connect(toggle, &Switch::toggled, box, [store, key](bool on) { store(key, on, Write::now); });
    QPointer<Switch> s(toggle);
    SourcePtr source = source_;
    auto refresh = [s, source, key, fallback] {
        if (!s) return;
        // setChecked emits toggled when the state changes, and that would store the value just
        // read, or the fallback, without the user touching the switch.
        const QSignalBlocker quiet(s);
        s->setChecked(source->get<bool>(key, fallback));
    };
    refresh();
    refreshers_.append(refresh);
}

// The one kind of row here that registers no refresher, so a refresh can't move the cursor or undo
// typing. The caller's hash is kept by address in the handlers and must outlive the widgets.
void SourceEditorRows::textField(const QString& key, const QString& label, QHash<QString, QString>& texts,
                                 bool threeLines) {
    auto* box = new QWidget(owner_);
    box->setObjectName(QStringLiteral("text:") + key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(mutedLabel(t(label), box));
    // The source is asked only the first time a key is seen. Later builds start from the typed
    // text in the hash, which may be ahead of the source, since typing is stored with Write::soon.
    if (!texts.contains(key)) texts.insert(key, source_->get<QString>(key, QString()));
    Store store = store_;
    QHash<QString, QString>* kept = &texts;
    if (threeLines) {
        auto* edit = new QPlainTextEdit(texts.value(key), box);
        edit->setObjectName(QStringLiteral("field"));
        // Room for three lines plus 28 pixels for frame and margins: a line spacing of 18 gives 18
        // * 3 + 28 = 82.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 3 + 28);
        // textChanged also fires when code sets the text, so the starting text is passed to the
        // constructor, before this connection exists. The hash is updated before the store, so a
        // rebuild that the store sets off finds the new text.
        QObject::connect(edit, &QPlainTextEdit::textChanged, box, [edit, store, key, kept] {
            kept->insert(key, edit->toPlainText());
            store(key, edit->toPlainText(), Write::soon);
        });
        column->addWidget(edit);
    } else {
        auto* edit = new QLineEdit(texts.value(key), box);
        edit->setObjectName(QStringLiteral("field"));
        QObject::connect(edit, &QLineEdit::textEdited, box, [store, key, kept](const QString& text) {
            kept->insert(key, text);
            store(key, text, Write::soon);
        });
        column->addWidget(edit);
    }
    into_->addWidget(box);
}

// The caller supplies the meaning of an index: shown turns the setting into one and chosen turns
// one into a setting. Both must go by the same list as the entries given here.
void SourceEditorRows::dropDown(const QString& key, const QStringList& entries, const QString& hint,
                                std::function<std::optional<int>()> shown, std::function<void(int)> chosen) {
    auto* combo = new QComboBox(owner_);
    combo->setObjectName(QStringLiteral("dropDown:") + key);
    combo->addItems(entries);
    combo->setPlaceholderText(t(hint));
    // activated comes only from the user, also when the current entry is picked again, and not
    // from setCurrentIndex.
    QObject::connect(combo, &QComboBox::activated, combo, [chosen](int index) { chosen(index); });
    into_->addWidget(combo);
    QPointer<QComboBox> c(combo);
    auto refresh = [c, shown] {
        if (!c) return;
        const QSignalBlocker quiet(c);
        // No value becomes -1, which selects nothing and lets the placeholder show. The first
        // refresh matters too, since a combo box may select its first entry by itself when items
        // are added.
        c->setCurrentIndex(shown().value_or(-1));
    };
    refresh();
    refreshers_.append(refresh);
}
