/*
 * Builds the frame of a page: a bar with back button, title and actions above a body that may
 * scroll. The outer column holds the bar, then the content, then any footer rows, so bar and
 * footers stay in place while the body scrolls. The back button announces closed() and then pops
 * the page from its Navigator. An event filter on that button adjusts the title's indent when it
 * is hidden or shown.
 */
#include "ui/kit/page_scaffold.h"

#include "ui/kit/icon.h"
#include "ui/shell/navigator.h"
#include "ui/text/strings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

// The button's text is the icon's name, which the icon font draws as a glyph; the tooltip
// therefore also serves as the accessible name.
QToolButton* iconButton(const QString& icon, const QString& tooltip, QWidget* parent, int pixelSize) {
    auto* button = new QToolButton(parent);
    button->setFont(iconFont(pixelSize));
    button->setText(icon);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    return button;
}

}  // namespace ui

PageScaffold::PageScaffold(const QString& title, QWidget* parent, bool scrolling, int maxWidth) : QWidget(parent) {
    setProperty("role", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("role", QStringLiteral("appBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 12, 8);
    row->setSpacing(6);
    back_ = ui::iconButton(QStringLiteral("arrow_back"), t("Back"), bar);
    back_->setObjectName(QStringLiteral("back"));
    // closed() goes out first, so a slot connected directly may already have navigated. The check
    // for the current page then keeps this from popping a different one.
    connect(back_, &QToolButton::clicked, this, [this] {
        emit closed();
        if (Navigator* nav = Navigator::of(this)) {
            if (nav->currentWidget() == this) nav->pop();
        }
    });
    row->addWidget(back_);
    back_->installEventFilter(this);
    title_ = new QLabel(title, bar);
    title_->setTextFormat(Qt::PlainText);  // titles may carry names from elsewhere
    title_->setObjectName(QStringLiteral("pageTitle"));
    title_->setProperty("role", QStringLiteral("appBarTitle"));
    // The stretch gives the title the spare width and pushes the actions to the right edge.
    row->addWidget(title_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(2);
    row->addLayout(actions_);
    column->addWidget(bar);

    // Made without a parent; the layout it is added to gives it one.
    auto* content = new QWidget;
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(16, 16, 16, 16);
    body_->setSpacing(12);
    if (maxWidth > 0) content->setMaximumWidth(maxWidth);
    if (scrolling) {
        scroll_ = new QScrollArea(this);
        // Lets the holder follow the width of the view, which the centring below needs.
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* holder = new QWidget;
        holder->setProperty("role", QStringLiteral("page"));
        auto* centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        // With a width limit, a stretch on either side centres the content; without one both are 0
        // and the content fills the view.
        centre->addStretch(maxWidth > 0 ? 1 : 0);
        auto* stack = new QVBoxLayout;
        stack->addWidget(content);
        // Takes up the spare height, so that short content stays at the top.
        stack->addStretch(1);
        centre->addLayout(stack, maxWidth > 0 ? 0 : 1);
        if (maxWidth > 0) {
            content->setMinimumWidth(0);
            // Index 1 is the content's column, between the two stretches. At 100 to 1 it grows
            // first; once it reaches maxWidth 600 in a view 1000 wide, about 200 remain on each
            // side.
            content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // Full width up to maxWidth: the stretches share what is left over.
            centre->setStretch(1, 100);
        }
        centre->addStretch(maxWidth > 0 ? 1 : 0);
        scroll_->setWidget(holder);
        column->addWidget(scroll_, 1);
    } else {
        // Without scrolling the content gets all the height left under the bar.
        column->addWidget(content, 1);
    }
}

void PageScaffold::addAction(QWidget* action) { actions_->addWidget(action); }

// Adds a right-aligned row to the outer column, below the scroll area. Each call adds another row,
// and the cast relies on the constructor having set a QVBoxLayout.
void PageScaffold::addFooterAction(QWidget* action) {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 8, 24, 20);
    bar->addStretch(1);
    bar->addWidget(action);
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

void PageScaffold::setTitle(const QString& title) { title_->setText(title); }

// Without its back button the title keeps the page's margin instead of touching the edge.
bool PageScaffold::eventFilter(QObject* watched, QEvent* event) {
    // These two events report an explicit hide or show of the button, and isHidden() likewise
    // ignores whether the page itself is on screen. An indent of -1 is QLabel's default.
    if (watched == back_ && (event->type() == QEvent::HideToParent || event->type() == QEvent::ShowToParent))
        title_->setIndent(back_->isHidden() ? 10 : -1);
    return QWidget::eventFilter(watched, event);
}
