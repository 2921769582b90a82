/*
 * Turns one DeckColors into the look of the whole application. buildPalette() fills the QPalette
 * roles, buildStyleSheet() writes the rules that style widgets by class and by properties such as
 * role, kind, tone and error, and both take their colours from the palette passed in, not from the
 * one being shown. apply() ties them together: it stores a copy of the colours, installs palette
 * and sheet, then emits ThemeChanges::changed(), which runs the callbacks registered through
 * follow(). deck() reads that same stored copy.
 */
#include "ui/theme/theme.h"

#include "ui/kit/rounding.h"
#include "ui/theme/contrast.h"
#include "ui/theme/shade.h"

#include <QApplication>
#include <QFont>

namespace theme {

namespace {

// The one stored palette, written only by apply(). It starts as the dark variant on first use, so
// deck() has real colours even before the first apply().
DeckColors& currentDeck() {
    static DeckColors current = DeckColors::dark();
    return current;
}

// HexRgb leaves the alpha out: 0x80FFBF00 would come out as #ffbf00. A translucent colour has to
// go through rgba() instead.
QString hex(QRgb colour) { return QColor::fromRgba(colour).name(QColor::HexRgb); }

// rgba() text for a colour at an opacity (0..1).
QString rgba(QRgb colour, double opacity) {
    // Only red, green and blue are taken from the colour; its own alpha is replaced by `opacity`.
    const QColor c = QColor::fromRgba(colour);
    // Alpha is written on the 0..255 scale: accent 0xFFFFBF00 at 0.12 gives 30.6, so the text is
    // rgba(255, 191, 0, 31).
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(ui::roundHalfAway(opacity * 255)));
}

}  // namespace

QPalette buildPalette(const DeckColors& d) {
    QPalette p;
    const QColor white(Qt::white);
    // Without a colour group, setColor() fills the active, inactive and disabled groups alike. The
    // disabled colours further down must therefore be set after these calls, or they would be
    // overwritten.
    auto set = [&p](QPalette::ColorRole role, QRgb colour) { p.setColor(role, QColor::fromRgba(colour)); };
    set(QPalette::Window, d.background);
    set(QPalette::WindowText, d.ink);
    set(QPalette::Base, d.raised);
    set(QPalette::AlternateBase, d.surface);
    set(QPalette::Text, d.ink);
    set(QPalette::Button, d.raised);
    set(QPalette::ButtonText, d.ink);
    set(QPalette::Highlight, d.accent);
    set(QPalette::HighlightedText, readableOnFill(d, d.onAccent, d.accent));
    set(QPalette::PlaceholderText, textColour(d, d.faint));  // hints are text: the faint shade that reads
    set(QPalette::ToolTipBase, d.surface);
    set(QPalette::ToolTipText, d.ink);
    set(QPalette::Link, d.accentText);
    set(QPalette::LinkVisited, d.accentText);
    set(QPalette::Light, d.raised);
    set(QPalette::Midlight, d.raised);
    set(QPalette::Mid, d.line);
    set(QPalette::Dark, d.line);
    set(QPalette::Shadow, 0xFF000000);
    // White in both variants, as it does not come from the deck.
    p.setColor(QPalette::BrightText, white);
    // Disabled text takes the plain faint colour, not the readable shade that placeholder text
    // gets through textColour().
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, QColor::fromRgba(d.faint));
    }
    // The same fill as an enabled button, so in the palette only the text colour tells the two
    // apart.
    p.setColor(QPalette::Disabled, QPalette::Button, QColor::fromRgba(d.raised));
    return p;
}

// Builds the sheet as one string, block by block. The %1, %2 markers start again in each block and
// belong to the arg() call that ends it, so a new colour in a block means a new marker and a new
// argument in the same position. Names ending in Text hold the shade meant for reading; plain
// `faint` and `danger` are the raw colours, used for disabled text, fills and borders.
QString buildStyleSheet(const DeckColors& d) {
    const QString bg = hex(d.background), surface = hex(d.surface), raised = hex(d.raised), ink = hex(d.ink),
                  muted = hex(d.muted), faint = hex(d.faint), line = hex(d.line), accent = hex(d.accent),
                  onAccent = hex(d.onAccent), accentText = hex(textColour(d, d.accentText)), danger = hex(d.danger),
                  accentSoft = hex(d.accentSoft);
    // Role colours as text: each reads at 4.5:1 on every plain background.
    const QString faintText = hex(textColour(d, d.faint)), dangerText = hex(textColour(d, d.danger)),
                  warnText = hex(textColour(d, d.warn)), okText = hex(textColour(d, d.ok));
    // Text on a filled danger button: white or the dark on-accent ink, whichever reads better.
    const QString onDanger = hex(onColour(d, d.danger));
    // The order of the blocks counts: between selectors of equal weight the later rule wins. An
    // attribute such as [kind="text"] weighs as much as a state such as :hover, and both weigh
    // more than a class name alone.
    QString s;
    // Pages, app bars and text.
    s += QStringLiteral("QMainWindow, QStackedWidget#pages, QWidget[role=\"page\"] { background: %1; }\n").arg(bg);
    // The fallback text colour, since QWidget matches its subclasses too. It weighs the same as a
    // rule for QPushButton or QToolTip, so it has to stay ahead of them or it would replace their
    // text colours.
    s += QStringLiteral("QWidget { color: %1; }\n").arg(ink);
    s += QStringLiteral("QWidget[role=\"appBar\"] { background: %1; }\n").arg(bg);
    s += QStringLiteral("QLabel[role=\"appBarTitle\"] { font-size: 20px; font-weight: 700; color: %1; }\n").arg(ink);
    s += QStringLiteral("QLabel[role=\"muted\"] { color: %1; }\n").arg(muted);
    s += QStringLiteral("QLabel[role=\"faint\"] { color: %1; }\n").arg(faintText);
    s += QStringLiteral("QLabel[role=\"danger\"] { color: %1; }\n").arg(dangerText);
    s += QStringLiteral("QLabel[role=\"warn\"] { color: %1; }\n").arg(warnText);
    s += QStringLiteral("QLabel[role=\"accent\"] { color: %1; }\n").arg(accentText);
    s += QStringLiteral("QLabel[role=\"headline\"] { font-size: 24px; font-weight: 700; color: %1; }\n").arg(ink);
    s += QStringLiteral("QLabel[role=\"title\"] { font-size: 17px; font-weight: 700; color: %1; }\n").arg(ink);
    s += QStringLiteral("QLabel[role=\"sectionTitle\"] { font-size: 11.5px; font-weight: 700; letter-spacing: 1.1px;"
                        " color: %1; }\n").arg(faintText);
    // Cards, dialogs, menus, tooltips.
    s += QStringLiteral("QFrame[role=\"card\"] { background: %1; border: 1px solid %2; border-radius: 18px; }\n")
             .arg(surface, line);
    // Sets only background and border, so labels in a card keep the text colour of their own role
    // or tone while the card's surface shows through.
    s += QStringLiteral("QFrame[role=\"card\"] QLabel { background: transparent; border: none; }\n");
    s += QStringLiteral("QDialog { background: %1; }\n").arg(surface);
    // A marker may repeat within a block: %2 colours both the menu's border and its separator.
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 12px; padding: 6px; }\n"
                        "QMenu::item { padding: 8px 18px; border-radius: 8px; color: %3; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }\n")
             .arg(surface, line, ink, raised);
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }\n")
             .arg(surface, ink, line);
    // Inputs.
    s += QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
                        " background: %1; color: %2; border: 1px solid %3; border-radius: 11px; padding: 10px 14px;"
                        " selection-background-color: %4; selection-color: %5; }\n")
             .arg(raised, ink, line, accent, hex(readableOnFill(d, d.onAccent, d.accent)));
    s += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QComboBox:focus {"
                        " border: 1.5px solid %1; }\n").arg(accent);
    // The arrow sits inside the rounded field, a small triangle drawn with borders (the side ones in
    // the field's own colour): no square button of its own over the rounded corner.
    s += QStringLiteral("QComboBox::drop-down { border: none; background: transparent; width: 22px;"
                        " subcontrol-origin: padding; subcontrol-position: center right; }\n"
                        "QComboBox::down-arrow { width: 0px; height: 0px; border-top: 6px solid %1;"
                        " border-left: 5px solid %2; border-right: 5px solid %2; }\n")
             .arg(muted, raised);
    // Weighs the same as QLineEdit:focus and comes after it, so a field in error keeps the danger
    // border while it has the focus. Qt does not match property selectors again by itself when a
    // property changes: code that sets `error` on a widget already styled must have it polished
    // again.
    s += QStringLiteral("QLineEdit[error=\"true\"] { border: 1px solid %1; }\n").arg(danger);
    s += QStringLiteral("QLabel[role=\"fieldLabel\"] { color: %1; }\n").arg(muted);
    // Buttons: filled (default), outlined, text.
    s += QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px;"
                        " padding: 10px 22px; font-size: 15px; font-weight: 700; }\n"
                        "QPushButton:hover { background: %3; }\n"
                        "QPushButton:pressed { background: %4; }\n"
                        "QPushButton:disabled { background: %5; color: %6; }\n")
             .arg(accent, onAccent, QColor::fromRgba(d.accent).lighter(108).name(),
                  QColor::fromRgba(d.accent).lighter(118).name(), raised, faint);
    // The kinds build on the plain QPushButton rule and keep what they don't set, here the 12px
    // corners and the bold 15px text. The :disabled colour has to be repeated: this rule's ink
    // comes later than QPushButton:disabled with equal weight and would otherwise win on a
    // disabled button. The fill is `raised` at alpha 153 (0.6 * 255), so some of the page shows
    // through.
    s += QStringLiteral("QPushButton[kind=\"outlined\"] { background: %1; color: %2; border: 1.3px solid %3;"
                        " padding: 10px 18px; }\n"
                        "QPushButton[kind=\"outlined\"]:hover { background: %4; }\n"
                        "QPushButton[kind=\"outlined\"]:disabled { color: %5; }\n")
             .arg(rgba(d.raised, 0.6), ink, line, raised, faint);
    // No fill at rest; hovering lays a 12% tint of the accent over whatever is behind the button.
    s += QStringLiteral("QPushButton[kind=\"text\"] { background: transparent; color: %1; padding: 8px 12px; }\n"
                        "QPushButton[kind=\"text\"]:hover { background: %2; }\n"
                        "QPushButton[kind=\"text\"]:disabled { color: %3; }\n")
             .arg(accentText, rgba(d.accent, 0.12), faint);
    s += QStringLiteral("QPushButton[kind=\"dangerText\"] { background: transparent; color: %1; padding: 8px 12px; }\n"
                        "QPushButton[kind=\"dangerText\"]:hover { background: %2; }\n")
             .arg(dangerText, rgba(d.danger, 0.12));
    s += QStringLiteral("QPushButton[kind=\"link\"] { background: transparent; color: %1; padding: 2px 4px;"
                        " border-radius: 6px; }\n"
                        "QPushButton[kind=\"link\"]:hover { background: %2; }\n")
             .arg(accentText, rgba(d.accent, 0.12));
    // QToolButton is not a QPushButton, so nothing from the button rules above reaches it.
    s += QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 12px; padding: 6px; }\n"
                        "QToolButton:hover { background: %1; }\n").arg(raised);
    // Segmented buttons: a QPushButton with kind=segment, checkable.
    s += QStringLiteral("QPushButton[kind=\"segment\"] { background: %1; color: %2; border: 1px solid %3;"
                        " padding: 6px 14px; }\n"
                        "QPushButton[kind=\"segment\"]:checked { background: %4; color: %5; }\n")
             .arg(rgba(d.raised, 0.7), muted, line, accent, onAccent);
    // Switches (QCheckBox drawn as a switch), sliders, progress.
    s += QStringLiteral("QCheckBox { spacing: 10px; }\n"
                        "QCheckBox::indicator { width: 36px; height: 20px; border-radius: 10px; background: %1;"
                        " border: 1px solid %2; }\n"
                        "QCheckBox::indicator:checked { background: %3; border: 1px solid %3; }\n")
             .arg(raised, line, accent);
    // The handle is 16px on a 4px groove. The -6px margins let it stand out by (16 - 4) / 2 on
    // each side, which keeps it centred; change the three numbers together. A radius of 8px, half
    // its size, makes it a circle.
    s += QStringLiteral("QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }\n"
                        "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }\n"
                        "QSlider::handle:horizontal { background: %2; width: 16px; height: 16px; margin: -6px 0;"
                        " border-radius: 8px; }\n")
             .arg(raised, accent);
    // The 2px radius is half the 4px height limit, which gives the bar round ends.
    s += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; }\n"
                        "QProgressBar::chunk { background: %2; border-radius: 2px; }\n")
             .arg(raised, accent);
    // Lists, dividers, scroll bars.
    s += QStringLiteral("QListView, QListWidget { background: transparent; border: none; }\n"
                        "QListView::item { border-radius: 11px; padding: 8px; color: %1; }\n"
                        "QListView::item:selected { background: %2; color: %3; }\n")
             .arg(ink, accentSoft, accentText);
    // Equal minimum and maximum heights hold the line at 1px whatever room the layout offers.
    s += QStringLiteral("QFrame[role=\"divider\"] { background: %1; border: none; max-height: 1px; min-height: 1px; }\n")
             .arg(line);
    // Sizing add-line and sub-line to zero removes the arrow buttons at the ends. The 24px minimum
    // keeps the handle large enough to grab when the content is very long.
    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 5px; min-width: 24px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(line);
    // Notices.
    s += QStringLiteral("QFrame[role=\"notice\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n"
                        "QFrame[role=\"notice\"] QLabel { color: %3; background: transparent; }\n"
                        "QFrame[role=\"notice\"][error=\"true\"] { background: %4; border: 1px solid %4; }\n"
                        "QFrame[role=\"notice\"][error=\"true\"] QLabel { color: %5; }\n")
             .arg(raised, line, ink, danger, onDanger);
    // Two attributes and a descendant selector outweigh the kind rules, their :hover forms
    // included, so a button of any kind inside an error notice is drawn this way. Text and border
    // share onDanger because the notice itself is filled with danger.
    s += QStringLiteral("QFrame[role=\"notice\"][error=\"true\"] QPushButton { background: transparent; color: %1;"
                        " border: 1px solid %1; border-radius: 10px; padding: 6px 14px; }\n"
                        "QFrame[role=\"notice\"][error=\"true\"] QPushButton:hover { background: %2; }\n")
             .arg(onDanger, QColor::fromRgba(d.danger).lighter(115).name());
    // Text in a role colour (a QLabel with tone=...), and the filled danger button.
    s += QStringLiteral("QLabel[tone=\"danger\"] { color: %1; }\n"
                        "QLabel[tone=\"ok\"] { color: %2; }\n"
                        "QLabel[tone=\"accent\"] { color: %3; }\n"
                        "QLabel[tone=\"faint\"] { color: %4; }\n"
                        "QLabel[tone=\"muted\"] { color: %5; }\n")
             .arg(dangerText, okText, accentText, faintText, muted);
    // Needs its own :hover rule: the fill set here comes later than QPushButton:hover with equal
    // weight, so hovering would otherwise change nothing. lighter(110) raises the HSV value by a
    // tenth: the light palette's danger goes from 211 to about 232.
    s += QStringLiteral("QPushButton[kind=\"danger\"] { background: %1; color: %2; }\n"
                        "QPushButton[kind=\"danger\"]:hover { background: %3; }\n")
             .arg(danger, onDanger, QColor::fromRgba(d.danger).lighter(110).name());
    return s;
}

// Refers to the live palette, not a snapshot: a reference kept across apply() shows the new
// colours. Copy it to hold on to the old ones, for example as the start of a blend.
const DeckColors& deck() { return currentDeck(); }

void apply(QApplication& app, const DeckColors& colors) {
    // Stored before anything else, because setting the palette and the sheet sends change events
    // to widgets, and one that reads deck() while handling them must find the new colours.
    currentDeck() = colors;
    app.setPalette(buildPalette(colors));
    app.setStyleSheet(buildStyleSheet(colors));
    // Comes last so that callbacks see the new deck, palette and sheet together. Those whose owner
    // lives in the calling thread run inside this emit, before apply() returns.
    emit ThemeChanges::instance().changed();
}

}  // namespace theme
