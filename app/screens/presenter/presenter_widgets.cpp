/*
 * Builds the widgets the presenter screens share and gives them the theme's colours. The functions
 * in presenter_ui return ready-made Qt widgets or adjust existing ones. TapRow paints its own
 * background and turns a mouse release into tapped(), while DisplayChoice reports a wanted mode to
 * its callback and shows the new one only once setValue() is called. Colours are read from the
 * current deck, by most pieces at construction but by TapRow at each paint.
 */
#include "screens/presenter/presenter_widgets.h"

#include "ui/kit/clamped_label.h"
#include "ui/kit/icon.h"
#include "ui/kit/row_or_column_layout.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QVBoxLayout>

namespace presenter_ui {

QPushButton* button(const QString& text, const QString& icon, const QString& kind, QWidget* parent) {
    auto* b = new QPushButton(ui::actionText(text), parent);
    const DeckColors& d = theme::deck();
    // The icon is a coloured pixmap, so its colour is picked here to suit the kind; an unknown or
    // empty kind gets the colour for a filled button.
    QRgb iconColour = d.onAccent;
    if (kind == QLatin1String("outlined")) iconColour = d.ink;
    if (kind == QLatin1String("text") || kind == QLatin1String("tonal")) iconColour = d.accentText;
    // "tonal" shares the "text" look in the style sheet, and an empty kind sets no property at
    // all.
    if (!kind.isEmpty()) b->setProperty("kind", kind == QLatin1String("tonal") ? QStringLiteral("text") : kind);
    if (!icon.isEmpty()) b->setIcon(ui::glyphIcon(icon, 18, iconColour));
    b->setCursor(Qt::PointingHandCursor);
    // Screen readers get the text as passed in, not the form actionText() made for display.
    b->setAccessibleName(text);
    return b;
}

QLabel* mutedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("muted"));
    label->setWordWrap(true);
    return label;
}

QLabel* elidedLabel(const QString& text, QWidget* parent) {
    auto* label = new ui::ClampedLabel(text, 1, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

void setBold(QLabel* label, bool bold) {
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

// Replaces any style sheet the widget already had, so rules of its own must be set afterwards and
// include the colour.
void setColour(QWidget* widget, QRgb role) {
    // A role colour as text: a shade toward ink where it would not read on the page.
    const QRgb colour = theme::textColour(theme::deck(), role);
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(colour));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(colour));
    p.setColor(QPalette::Text, QColor::fromRgba(colour));
    widget->setPalette(p);
    // The application style sheet sets label colours by role; a plain label follows its palette
    // only when no role rule matches, so the colour goes in as the label's own rule.
    widget->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colour).name(QColor::HexArgb)));
}

QTabBar* tabBar(const QStringList& labels, const QString& name, QWidget* parent) {
    const DeckColors& d = theme::deck();
    auto* tabs = new QTabBar(parent);
    tabs->setObjectName(name);
    tabs->setDrawBase(false);
    tabs->setExpanding(false);
    // A panel narrower than its tabs' texts cuts the longest with "…" (each tab tells its whole
    // name as its tooltip); no scroll arrows are painted over a text.
    tabs->setUsesScrollButtons(false);
    tabs->setElideMode(Qt::ElideRight);
    for (const QString& label : labels) {
        // The tab shows the actionText() form, while the tooltip keeps the plain translation.
        const int tab = tabs->addTab(ui::actionText(t(label)));
        tabs->setTabToolTip(tab, t(label));
    }
    // Unselected tabs carry a transparent 2px bottom border, so selecting one does not change its
    // height or shift its text.
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { background: transparent; border: none; color: %1;"
                                       " padding: 8px 10px; border-bottom: 2px solid transparent; }"
                                       "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                            .arg(QColor::fromRgba(d.muted).name(), QColor::fromRgba(d.accentText).name()));
    return tabs;
}

namespace {

// Picks the direction again at each resize. `rowNeeds` is called each time instead of being stored
// as a number, so a changed hint or font counts from the next resize on.
class SideBySideOrStacked : public QWidget {
public:
    SideBySideOrStacked(QLayout* first, QLayout* second, Widening widening, std::function<int()> rowNeeds, QWidget* parent)
        : QWidget(parent), rowNeeds_(std::move(rowNeeds)), parts_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
        parts_->setContentsMargins(0, 0, 0, 0);
        // Stretch 1 against 0 hands the spare width to the widening part, while the other keeps
        // its preferred size.
        parts_->addLayout(first, widening == Widening::first ? 1 : 0);
        parts_->addLayout(second, widening == Widening::second ? 1 : 0);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The limit itself still counts as fitting: with a need of 420, a width of 420 gives a row
        // and 419 a stack.
        const auto direction = width() >= rowNeeds_() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (parts_->direction() != direction) parts_->setDirection(direction);
        QWidget::resizeEvent(event);
    }

private:
    std::function<int()> rowNeeds_;
    QBoxLayout* parts_;
};

}  // namespace

QWidget* sideBySideOrStacked(QLayout* first, QLayout* second, Widening widening, std::function<int()> rowNeeds,
                             QWidget* parent) {
    return new SideBySideOrStacked(first, second, widening, std::move(rowNeeds), parent);
}

// Measures the placeholder in the field's own font, then lets the style add its frame, so the
// result follows theme and font. It must be asked for again after either changes.
int widthForHint(const QLineEdit* field) {
    QStyleOptionFrame option;
    option.initFrom(field);
    // initFrom() does not fill in the line width, and the style uses it to size the frame; a
    // frameless field adds none.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QMargins margins = field->textMargins();
    // A 150-pixel hint with text margins of 4 and 4 asks for 166 before the style's additions.
    const QSize text(field->fontMetrics().horizontalAdvance(field->placeholderText()) + margins.left() + margins.right() + 8,
                     field->fontMetrics().height());
    int width = field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, field).width();
    // A clear button keeps its room beside the text.
    if (field->isClearButtonEnabled()) width += field->fontMetrics().height() + 8;
    return width;
}

QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Both fills are turned off after setWidget(), because that call turns the content's fill on
    // again.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);  // the card shows through
    return scroll;
}

// The list has no parent until scrolling() hands it to the scroll area, which then owns it. `rows`
// is therefore valid only as long as the returned area lives.
QScrollArea* rowList(QVBoxLayout*& rows, QWidget* parent) {
    auto* list = new QWidget;
    rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    return scrolling(list, parent);
}

}  // namespace presenter_ui

TapRow::TapRow(QWidget* parent) : QFrame(parent) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; without it the hover tint in
    // paintEvent() would appear late or linger.
    setAttribute(Qt::WA_Hover);
}

void TapRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void TapRow::paintEvent(QPaintEvent*) {
    const DeckColors& d = theme::deck();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const int radius = boxed_ ? 8 : 10;
    // The half-pixel inset centres the 1px outline on whole pixels: in a row 200 wide it runs from
    // 0.5 to 199.5, so it is sharp and not cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (boxed_) p.fillPath(path, QColor::fromRgba(d.raised));
    // Selection wins over hover, so the two tints are not added together. Both lie over the boxed
    // fill and under the outline.
    if (selected_) p.fillPath(path, withOpacity(d.accent, 0.12));
    else if (underMouse()) p.fillPath(path, withOpacity(d.ink, 0.04));
    if (boxed_) {
        p.setPen(QPen(QColor::fromRgba(d.line), 1));
        p.drawPath(path);
    }
}

void TapRow::mouseReleaseEvent(QMouseEvent* event) {
    QFrame::mouseReleaseEvent(event);
    // Releasing outside the row cancels the tap, as with a push button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit tapped();
}

DisplayChoice::DisplayChoice(const QString& keyPrefix, PresenterMode value, std::function<void(PresenterMode)> onChanged,
                             QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)) {
    setObjectName(keyPrefix + QStringLiteral("-display"));
    // The label beside its choices when they fit, above them when they do not.
    auto* layout = new RowOrColumnLayout(this, 8, RowOrColumnLayout::Widths::natural);
    layout->addWidget(new QLabel(t("Show as"), this));
    auto* segments = new QWidget(this);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    layout->addWidget(segments);
    // Captures by reference, which is fine only because it is used up within this constructor; the
    // click handler inside outlives it and so copies `mode`.
    auto segment = [&](const QString& label, const QString& icon, const QString& suffix, PresenterMode mode) {
        // The icon in the text's colour: muted, on the accent once chosen.
        QIcon glyph = ui::glyphIcon(icon, 18, theme::deck().muted);
        const QIcon chosen = ui::glyphIcon(icon, 18, theme::deck().onAccent);
        // A checked button draws its icon's On state, so the accent version is added there at each
        // available size and no code has to swap icons.
        for (const QSize& size : chosen.availableSizes()) glyph.addPixmap(chosen.pixmap(size), QIcon::Normal, QIcon::On);
        auto* b = new QPushButton(glyph, ui::actionText(t(label)), segments);
        b->setObjectName(keyPrefix + QStringLiteral("-display-") + suffix);
        b->setProperty("kind", QStringLiteral("segment"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        // Qt has already toggled the clicked segment when this runs. With full screen shown, a
        // click on "Lower third" first puts the check back on full screen, then asks for
        // lowerThird; the owner's setValue() moves it. A click on the chosen segment is only
        // checked again, with no callback.
        connect(b, &QPushButton::clicked, this, [this, mode] {
            setValue(value_);  // the segments show the controller's value until it changes
            if (mode != value_ && onChanged_) onChanged_(mode);
        });
        row->addWidget(b);
        return b;
    };
    full_ = segment(QStringLiteral("Full screen"), QStringLiteral("fullscreen"), QStringLiteral("full"),
                    PresenterMode::fullScreen);
    lower_ = segment(QStringLiteral("Lower third"), QStringLiteral("subtitles"), QStringLiteral("lower"),
                     PresenterMode::lowerThird);
    // Needs both segments, so it follows their creation.
    setValue(value);
}

// setChecked() does not emit clicked, so updating from the controller cannot call onChanged_ and
// loop.
void DisplayChoice::setValue(PresenterMode value) {
    value_ = value;
    full_->setChecked(value == PresenterMode::fullScreen);
    lower_->setChecked(value == PresenterMode::lowerThird);
}
