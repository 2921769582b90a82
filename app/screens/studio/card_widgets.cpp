/*
 * Sets up plain Qt widgets for the themed pages. Buttons and dividers are tagged with a dynamic
 * property, "kind" or "role", that a style sheet can select on, while labels get their colour
 * directly and again after a theme change. The parent passed in owns the widget; without one the
 * caller does.
 */
#include "screens/studio/card_widgets.h"

#include "ui/kit/icon.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace cards {

namespace {

QPushButton* cardButton(const QString& kind, const QString& icon, const QString& text, theme::Shade colour,
                        QWidget* parent) {
    auto* b = new QPushButton(ui::actionText(text), parent);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty()) {
        b->setIcon(ui::glyphIcon(icon, 18, colour));
        b->setIconSize(QSize(18, 18));
    }
    return b;
}

// Replaces the label's whole style sheet on each call, so rules set on the label elsewhere are
// lost at the next theme change. HexArgb keeps the alpha of a translucent shade.
void colourLabel(QLabel* l, const QColor& colour) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // The application sheet colours every widget's text; an own rule keeps the chosen colour.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
}

}  // namespace

QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent) {
    return cardButton(QStringLiteral("text"), icon, text, theme::role(&DeckColors::accentText), parent);
}

QPushButton* outlinedButton(const QString& icon, const QString& text, QWidget* parent) {
    return cardButton(QStringLiteral("outlined"), icon, text, theme::role(&DeckColors::ink), parent);
}

QLabel* label(const QString& text, double pixelSize, theme::Shade shade, int weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    // setPixelSize takes whole pixels, so the size is rounded to the nearest: 12.5 becomes 13 and
    // 12 stays 12.
    f.setPixelSize(int(pixelSize + 0.5));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    colourLabel(l, shade.now());
    // Captures the shade, not the colour, so that now() is asked again under the new theme.
    theme::follow(l, [l, shade] { colourLabel(l, shade.now()); });
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

}  // namespace cards
