/*
 * Makes the widgets that the account and onboarding pages are put together from. Most of the look
 * comes from dynamic properties: the helpers set "role" or "kind" for the style sheet to match,
 * while TintLabel and IconTile paint themselves with theme colours. ColumnPage and narrowColumn()
 * hand out an inner layout for the page to fill.
 */
#include "screens/account/account_ui.h"

#include "ui/kit/flow_layout.h"
#include "ui/kit/icon.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace account_ui {

QLabel* label(const QString& text, const QString& role, QWidget* parent, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    if (!role.isEmpty()) l->setProperty("role", role);
    l->setWordWrap(true);
    l->setAlignment(align);
    // By default QLabel guesses the format, and text that looks like markup would be rendered as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Qt does not match style rules again when a dynamic property changes, so the style is taken off
// and applied anew. An unchanged role returns early and spares that work.
void setRole(QWidget* widget, const QString& role) {
    if (widget->property("role").toString() == role) return;
    widget->setProperty("role", role);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString buttonText(const QString& text) {
    return ui::actionText(text);
}

// An empty `kind` leaves the property unset, so the button keeps the default look; an empty
// `objectName` is left unset in the same way.
QPushButton* button(const QString& text, const QString& kind, const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(buttonText(text), parent);
    if (!kind.isEmpty()) b->setProperty("kind", kind);
    if (!objectName.isEmpty()) b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

ColumnPage::ColumnPage(int maxWidth, bool centreVertically, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)) {
    setProperty("role", QStringLiteral("page"));
    // A QWidget subclass does not paint a style-sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The holder follows the viewport's width, so with the horizontal bar off the page scrolls up
    // and down only.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    holder->setProperty("role", QStringLiteral("page"));
    auto* rows = new QVBoxLayout(holder);
    rows->setContentsMargins(20, 20, 20, 20);
    // Balances the stretch that is added below the content in either case; without this one the
    // content stays at the top.
    if (centreVertically) rows->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(maxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(14);
    // 100 against 1 on each side gives the content nearly the whole row until it reaches
    // `maxWidth`; beyond that the two stretches share the rest. With a maximum of 560, a row 400
    // wide gives it about 392, and a row 1000 wide leaves 220 on each side.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    rows->addLayout(centre);
    rows->addStretch(1);
    // Set once the holder has its layout, which QScrollArea needs to size it; the scroll area then
    // owns the holder.
    scroll_->setWidget(holder);
    outer->addWidget(scroll_);
}

// Centres as ColumnPage does, but without a scroll area. The content widget starts without a
// parent and gets one through `outer`, once that layout belongs to a widget.
QVBoxLayout* narrowColumn(QVBoxLayout* outer, int maxWidth) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* content = new QWidget;
    content->setMaximumWidth(maxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    row->addWidget(content, 100);
    row->addStretch(1);
    outer->addLayout(row);
    return column;
}

IconField::IconField(const QString& icon, const QString& placeholder, bool revealable, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_->setPlaceholderText(placeholder);
    edit_->setAccessibleName(placeholder);
    if (!icon.isEmpty()) {
        QPixmap glyph(20, 20);
        // A new pixmap holds undefined pixels, so it is cleared before the glyph is drawn.
        glyph.fill(Qt::transparent);
        // The leading icon is drawn into an action so it sits inside the field.
        QPainter painter(&glyph);
        painter.setFont(ui::iconFont(20));
        painter.setPen(QColor::fromRgba(theme::deck().muted));
        painter.drawText(glyph.rect(), Qt::AlignCenter, icon);
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        edit_->addAction(QIcon(glyph), QLineEdit::LeadingPosition);
    }
    row->addWidget(edit_, 1);
    if (revealable) {
        reveal_ = new QPushButton(this);
        reveal_->setProperty("kind", QStringLiteral("text"));
        reveal_->setFont(ui::iconFont(20));
        reveal_->setCursor(Qt::PointingHandCursor);
        reveal_->setToolTip(QStringLiteral("Show or hide"));
        reveal_->setAccessibleName(QStringLiteral("Show or hide"));
        connect(reveal_, &QPushButton::clicked, this, [this] { setMasked(!masked_); });
        row->addWidget(reveal_);
        // Comes after the button exists, so that its glyph is set too. A field that is not
        // revealable skips this and stays unmasked.
        setMasked(true);
    }
}

// The one place that changes the masked state, so that the flag, the echo mode, the input hints
// and the button's glyph stay in step.
void IconField::setMasked(bool hidden) {
    masked_ = hidden;
    edit_->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // While masked no prediction or smart punctuation touches the text.
    edit_->setInputMethodHints(hidden ? (Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData |
                                         Qt::ImhNoAutoUppercase)
                                      : (Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase));
    // The text is an icon name that the icon font draws as a glyph. It stands for what a click
    // will do: a masked field offers "visibility".
    if (reveal_) reveal_->setText(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
}

QWidget* captioned(const QString& caption, QWidget* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* l = new QLabel(caption, box);
    l->setProperty("role", QStringLiteral("fieldLabel"));
    column->addWidget(l);
    // The box takes the field over and deletes it along with itself.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

QWidget* chipRow(const QList<std::pair<QString, QString>>& chips, const QString& selected,
                 std::function<void(const QString&)> onChoose, QWidget* parent, const QString& namePrefix) {
    auto* row = new QWidget(parent);
    // Wraps onto a further row where the chips do not fit side by side, so every chip keeps its
    // whole label.
    auto* layout = new FlowLayout(row, 8, 8);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(row);
    // Checking one chip unchecks the others, and a click on the checked chip cannot clear it.
    group->setExclusive(true);
    for (const auto& [key, text] : chips) {
        auto* chip = button(text, QStringLiteral("segment"), namePrefix + key, row);
        chip->setCheckable(true);
        // When `selected` matches no key, the row starts with no chip checked.
        chip->setChecked(key == selected);
        group->addButton(chip);
        // The key and the callback are copied, since the arguments are gone by the time of a
        // click; with `row` as context the connection ends with the row.
        QObject::connect(chip, &QPushButton::clicked, row, [key, onChoose] { onChoose(key); });
        layout->addWidget(chip);
    }
    return row;
}

}  // namespace account_ui

namespace account_ui {

TintLabel::TintLabel(const QString& text, QRgb colour, int pixelSize, bool bold, QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), pixelSize_(pixelSize), bold_(bold) {
    setAccessibleName(text);
}

QFont TintLabel::textFont() const {
    QFont f = font();
    f.setPixelSize(pixelSize_);
    f.setBold(bold_);
    return f;
}

// Measured with the same font that paintEvent() uses, so the hint fits what is drawn; the text is
// neither wrapped nor shortened.
QSize TintLabel::sizeHint() const {
    const QFontMetrics m(textFont());
    return {m.horizontalAdvance(text_) + 2, m.height() + 2};
}

void TintLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(textFont());
    // The role's colour as text: the accent in its darker text shade on light pages.
    p.setPen(theme::textColor(colour_));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

IconTile::IconTile(const QString& icon, QRgb colour, int size, QWidget* parent)
    : QWidget(parent), icon_(icon), colour_(colour) {
    setFixedSize(size, size);
}

void IconTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor tint = withOpacity(colour_, 0.12);
    p.setBrush(tint);
    // Corner and glyph scale with the tile: at 50 pixels the radius is 14 and the icon int(27.5) =
    // 27 pixels.
    p.drawRoundedRect(QRectF(rect()), width() * 0.28, width() * 0.28);
    p.setFont(ui::iconFont(int(width() * 0.55)));
    // The tile sits on a card: the icon stands out from the tint over the card's surface.
    p.setPen(theme::markColor(colour_, theme::over(tint.rgba(), theme::deck().surface)));
    p.drawText(rect(), Qt::AlignCenter, icon_);
}

}  // namespace account_ui
