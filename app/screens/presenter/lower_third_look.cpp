/*
 * Draws and runs the controls for the lower third's design, colour and logo. A click or a
 * committed entry only calls a setter on the presenter; what the controls show comes back the
 * other way, when the owner calls refresh() and they read the presenter's current values. None of
 * them follows the presenter's signals by itself, so the owner must call refresh() after a change.
 * Object names carry the design id or colour a widget stands for, and refresh() compares them to
 * find the current one.
 */
#include "screens/presenter/lower_third_look.h"

#include "ui/kit/flow_layout.h"
#include "screens/presenter/lower_third_rules.h"
#include "screens/presenter/presenter_files.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/graphics/overlay_renderer/lower_third.h"
#include "services/graphics/presenter_controller.h"
#include "ui/kit/icon.h"
#include "ui/kit/page_scaffold.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// Brings the presenter's colour to the unsigned type that the cards, the squares and the name
// helpers work with.
quint32 colourOf(const PresenterController& presenter) { return quint32(presenter.lowerThirdColor()); }

// A clickable card with a painted sample of one design and its label below. It holds no link to
// the presenter: the gallery pushes the selection and colour in through set() and receives clicks
// through onTap.
class DesignCard : public QWidget {
public:
    DesignCard(const QString& id, QWidget* parent) : QWidget(parent), id_(id) {
        setObjectName(QStringLiteral("design-") + id);
        setAccessibleName(lower_third_rules::designLabel(id));
        setFixedSize(128, 76);
        setCursor(Qt::PointingHandCursor);
    }
    void set(bool selected, quint32 colour) {
        // The gallery sets every card on each refresh; leaving early here spares a repaint where
        // nothing differs.
        if (selected == selected_ && colour == colour_) return;
        selected_ = selected;
        colour_ = colour;
        update();
    }
    bool selected() const { return selected_; }
    // Filled in by the gallery after construction. While it is empty, a click does nothing.
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& d = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        // The inset is half the thickest pen, 1.6, so the selected outline stays within the widget
        // and is not cut off at its edge.
        card.addRoundedRect(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8), 10, 10);
        p.fillPath(card, selected_ ? withOpacity(d.accent, 0.14) : QColor::fromRgba(d.raised));
        p.setPen(QPen(QColor::fromRgba(selected_ ? d.accent : d.line), selected_ ? 1.6 : 1.0));
        p.drawPath(card);
        p.save();
        // The sample is 112 wide and starts at 8, which leaves 8 on the right of the 128 wide
        // card. It ends at 8 + 38 = 46, above the label's box that runs from 50 to 70 of the 76 in
        // height.
        p.translate(8, 8);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, 112, 38), 4, 4);
        // The clip rounds the sample's corners, whatever the swatch paints; restore() lifts it
        // along with the offset before the label is drawn in card coordinates.
        p.setClipPath(clip);
        overlay::paintDesignSwatch(p, QSizeF(112, 38), id_, colour_);
        p.restore();
        QFont f = font();
        f.setPixelSize(12);
        f.setBold(selected_);
        p.setFont(f);
        p.setPen(QColor::fromRgba(selected_ ? selectedLabel(d) : d.muted));
        p.drawText(QRect(4, 50, width() - 8, 20), Qt::AlignCenter, lower_third_rules::designLabel(id_));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must fall inside the card, so a press can still be called off by dragging
        // away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }

private:
    // The accent's text shade, deepened where it would not read on the card's accent tint (over
    // whichever plain colour the panel lies on).
    static QRgb selectedLabel(const DeckColors& d) {
        // Must use the same opacity as the fill in paintEvent(), or the label's shade would be
        // checked against a tint that is not on the screen.
        const QRgb tint = withOpacity(d.accent, 0.14).rgba();
        return theme::readableOn(d.accentText, {theme::over(tint, d.background), theme::over(tint, d.surface),
                                                theme::over(tint, d.raised)},
                                 d.ink);
    }

    QString id_;
    bool selected_ = false;
    quint32 colour_ = 0;
};

// One colour of the palette as a clickable square. The owner decides through setMarked() which
// square carries the check mark; a click alone does not mark it.
class ColourSquare : public QWidget {
public:
    ColourSquare(quint32 colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setObjectName(lower_third_rules::colourSquareName(colour));
        setAccessibleName(lower_third_rules::hexText(colour));
        setFixedSize(30, 30);
        setCursor(Qt::PointingHandCursor);
    }
    void setMarked(bool marked) {
        if (marked == marked_) return;
        marked_ = marked;
        update();
    }
    bool marked() const { return marked_; }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        const DeckColors& d = theme::deck();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the pen's width in both cases, 2.5 and 1.0, so the outline lies wholly inside the
        // 30 by 30 square.
        const double inset = marked_ ? 1.25 : 0.5;
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
        p.fillPath(box, QColor::fromRgba(colour_));
        p.setPen(QPen(QColor::fromRgba(marked_ ? d.accent : d.line), marked_ ? 2.5 : 1.0));
        p.drawPath(box);
        if (marked_) {
            p.setFont(ui::iconFont(18));
            // Chosen by the square's own colour, so that the check mark stands out on light and
            // dark squares alike.
            p.setPen(lower_third_rules::blackCheckMark(colour_) ? Qt::black : Qt::white);
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("check"));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
    }

private:
    quint32 colour_;
    bool marked_ = false;
};

}  // namespace

DesignGallery::DesignGallery(PresenterController& presenter, QWidget* parent) : QWidget(parent), presenter_(presenter) {
    auto* flow = new FlowLayout(this, 10, 10);
    for (const QString& id : lower_third_rules::designIds()) {
        auto* card = new DesignCard(id, this);
        // The card is not marked here; the mark moves when the presenter reports the new style and
        // the owner refreshes the gallery.
        card->onTap = [this, id] { presenter_.setLowerThirdStyle(id); };
        flow->addWidget(card);
    }
    refresh();
}

void DesignGallery::refresh() {
    const QString selected = presenter_.lowerThirdStyle();
    const quint32 colour = colourOf(presenter_);
    for (DesignCard* card : findChildren<DesignCard*>())
        card->set(card->objectName() == QStringLiteral("design-") + selected, colour);
}

HexField::HexField(quint32 value, std::function<void(quint32)> onChanged, QWidget* parent)
    : QLineEdit(lower_third_rules::hexText(value), parent), onChanged_(std::move(onChanged)) {
    // The name records the colour the field was made for, and ColourChoice::refresh() relies on
    // it; typing does not change it.
    setObjectName(lower_third_rules::hexFieldName(value));
    setPlaceholderText(QStringLiteral("#RRGGBB"));
    setAccessibleName(QStringLiteral("#RRGGBB"));
    setFixedWidth(110);
    connect(this, &QLineEdit::returnPressed, this, &HexField::commit);
}

void HexField::commit() {
    // Commits even when the colour is the one already in use, as happens when the field is left
    // untouched. The callback is the last step, because a new colour leads ColourChoice::refresh()
    // to replace this very field.
    if (const std::optional<quint32> colour = lower_third_rules::parseHex(text()); colour && onChanged_) onChanged_(*colour);
}

void HexField::focusOutEvent(QFocusEvent* event) {
    // The base class goes first, so that the line edit has finished its own focus handling before
    // a commit can have the field replaced.
    QLineEdit::focusOutEvent(event);
    commit();
}

ColourChoice::ColourChoice(PresenterController& presenter, QWidget* parent)
    : QWidget(parent), presenter_(presenter), flow_(new FlowLayout(this, 8, 8)) {
    for (quint32 colour : lower_third_rules::themeColours()) {
        auto* square = new ColourSquare(colour, this);
        square->onTap = [this, colour] { presenter_.setLowerThirdColor(colour); };
        flow_->addWidget(square);
    }
    refresh();
}

void ColourChoice::refresh() {
    const quint32 colour = colourOf(presenter_);
    for (ColourSquare* square : findChildren<ColourSquare*>())
        square->setMarked(square->objectName() == lower_third_rules::colourSquareName(colour));
    // The same colour keeps the existing field, and with it the focus and any half-typed text,
    // through refreshes caused by other changes.
    if (hex_ && hex_->objectName() == lower_third_rules::hexFieldName(colour)) return;
    // A new colour brings a fresh field showing it.
    if (hex_) {
        flow_->removeWidget(hex_);
        presenter_ui::discard(hex_);
    }
    hex_ = new HexField(colour, [this](quint32 argb) { presenter_.setLowerThirdColor(argb); }, this);
    flow_->addWidget(hex_);
    // A child added to a parent that is already visible stays hidden until it is shown.
    hex_->show();
}

LogoPicker::LogoPicker(PresenterController& presenter, const QString& keySuffix, QWidget* parent)
    : QWidget(parent), presenter_(presenter) {
    const DeckColors& d = theme::deck();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    box_ = new QLabel(this);
    box_->setObjectName(QStringLiteral("lt-logo-box") + keySuffix);
    box_->setFixedSize(36, 36);
    box_->setAlignment(Qt::AlignCenter);
    box_->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; color: %3; }")
                            .arg(QColor::fromRgba(d.raised).name(), QColor::fromRgba(d.line).name(),
                                 QColor::fromRgba(d.faint).name()));
    row->addWidget(box_);
    name_ = presenter_ui::elidedLabel(QString(), this);
    name_->setObjectName(QStringLiteral("lt-logo-name") + keySuffix);
    row->addWidget(name_, 1);
    auto* choose = presenter_ui::button(t("Choose"), QStringLiteral("folder_open"), QStringLiteral("text"), this);
    choose->setObjectName(QStringLiteral("lt-logo-choose") + keySuffix);
    connect(choose, &QPushButton::clicked, this, [this] {
        // Guards against the picker being deleted while the file dialog is open.
        QPointer<LogoPicker> alive(this);
        const QStringList chosen = presenter_files::open(
            this, {QStringLiteral("Choose a logo"), {"png", "jpg", "jpeg", "webp"}, false});
        if (alive && !chosen.isEmpty()) presenter_.setLowerThirdLogo(chosen.first());
    });
    row->addWidget(choose);
    clear_ = ui::iconButton(QStringLiteral("close"), t("Use the station logo"), this, 18);
    clear_->setObjectName(QStringLiteral("lt-logo-clear") + keySuffix);
    // No value stands for the station logo; refresh() then finds an empty path, shows the note and
    // hides this button.
    connect(clear_, &QToolButton::clicked, this, [this] { presenter_.setLowerThirdLogo(std::nullopt); });
    row->addWidget(clear_);
    refresh();
}

void LogoPicker::refresh() {
    const QString path = presenter_.lowerThirdLogoPath();
    // Avoids loading and scaling the picture again on every refresh. shown_ is needed for the
    // first call: shownPath_ starts empty, so with no logo set the paths would already match and
    // the box would stay blank.
    if (shown_ && path == shownPath_) return;
    shown_ = true;
    shownPath_ = path;
    const DeckColors& d = theme::deck();
    QPixmap picture;
    // A path whose file is missing or is no readable picture leaves the pixmap null. The box then
    // falls back to the icon, while the file's name and the clear button still show, so the
    // setting can be seen and removed.
    if (!path.isEmpty() && QFileInfo(path).isFile()) picture.load(path);
    if (!picture.isNull()) {
        box_->setFont(QFont());
        // The box is 36 wide with a border of 1 on each side, which leaves 34 for the picture.
        box_->setPixmap(picture.scaled(34, 34, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        box_->setPixmap(QPixmap());
        box_->setFont(ui::iconFont(20));
        box_->setText(QStringLiteral("branding_watermark"));
    }
    if (path.isEmpty()) {
        name_->setText(t("Using the station logo. Choose a file to use your own."));
        presenter_ui::setColour(name_, d.muted);
    } else {
        name_->setText(lower_third_rules::fileName(path));
        presenter_ui::setColour(name_, d.ink);
    }
    clear_->setVisible(!path.isEmpty());
}
