/*
 * Builds two buttons and two text lines once, then redraws them from the controller in refresh().
 * A click only calls the controller and leaves the button's look alone, so the new state shows
 * when the owner calls refresh(); PresenterPanel does that after the controller's changed signal.
 * No copy of the presenting state is kept here.
 */
#include "screens/presenter/presenter_controls.h"

#include "screens/presenter/presenter_rules.h"
#include "screens/presenter/presenter_widgets.h"
#include "services/graphics/presenter_controller.h"
#include "ui/kit/icon.h"
#include "ui/kit/row_or_column_layout.h"
#include "ui/text/strings.h"
#include "ui/theme/contrast.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PresenterControls::PresenterControls(PresenterController& presenter, QWidget* parent)
    : QWidget(parent), presenter_(presenter) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Side by side when both fit, otherwise one above the other: a longer translation never
    // widens the panel.
    auto* row = new RowOrColumnLayout(nullptr, 8, RowOrColumnLayout::Widths::equal);
    direct_ = new QPushButton(this);
    direct_->setObjectName(QStringLiteral("presenter-direct"));
    direct_->setCursor(Qt::PointingHandCursor);
    // The mode is read at the click, not at construction, so the toggle starts from the
    // controller's present value. The button is not checkable and holds no state of its own.
    connect(direct_, &QPushButton::clicked, this, [this] { presenter_.setGoLiveDirectly(!presenter_.goLiveDirectly()); });
    end_ = presenter_ui::button(t("End presentation"), QStringLiteral("stop"), QStringLiteral("outlined"), this);
    end_->setObjectName(QStringLiteral("presenter-end"));
    end_->setIcon(ui::glyphIcon(QStringLiteral("stop"), 18, theme::deck().live));
    const QColor live = QColor::fromRgba(theme::deck().live);
    // The disabled rule is needed because the plain QPushButton rule matches in every state and
    // would keep the live colour on a button that cannot be pressed. HexArgb keeps the border's
    // 0.6 opacity, which the default name() drops.
    end_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1.3px solid %2; }"
                                       "QPushButton:disabled { color: %3; border: 1.3px solid %4; }")
                            .arg(live.name(), withOpacity(theme::deck().live, 0.6).name(QColor::HexArgb),
                                 QColor::fromRgba(theme::deck().faint).name(), QColor::fromRgba(theme::deck().line).name()));
    connect(end_, &QPushButton::clicked, this, [this] { presenter_.endBroadcast(); });
    row->addWidget(direct_);
    row->addWidget(end_);
    column->addLayout(row);
    hint_ = presenter_ui::elidedLabel(QString(), this);
    hint_->setObjectName(QStringLiteral("presenter-hint"));
    hint_->setProperty("role", QStringLiteral("muted"));
    column->addWidget(hint_);
    reason_ = new QLabel(this);
    reason_->setObjectName(QStringLiteral("presenter-off-air-reason"));
    reason_->setWordWrap(true);
    presenter_ui::setColour(reason_, theme::deck().warn);
    column->addWidget(reason_);
    // Must come last: it writes to all four widgets created above.
    refresh();
}

void PresenterControls::refresh() {
    const bool direct = presenter_.goLiveDirectly();
    const DeckColors& d = theme::deck();
    direct_->setText(t(presenter_rules::directLabel(direct)));
    direct_->setAccessibleName(direct_->text());
    if (direct) {
        // An invalid QVariant removes the property. In both branches it changes before the style
        // sheet, since Qt does not re-evaluate property selectors when a property changes; setting
        // the sheet does.
        direct_->setProperty("kind", QVariant());
        // One ink serves both icon and text, because the style sheet's colour does not reach the
        // icon's pixmap.
        const QRgb ink = theme::onColour(d, d.live);
        direct_->setIcon(ui::glyphIcon(QStringLiteral("bolt"), 18, ink));
        direct_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                                   .arg(QColor::fromRgba(d.live).name(), QColor::fromRgba(ink).name()));
    } else {
        direct_->setProperty("kind", QStringLiteral("outlined"));
        direct_->setIcon(ui::glyphIcon(QStringLiteral("offline_bolt"), 18, d.ink));
        // Drops the fill left by direct mode, which would otherwise cover the outlined look.
        direct_->setStyleSheet(QString());
    }
    end_->setEnabled(presenter_rules::endEnabled(presenter_.anythingUp(), presenter_.hasContent()));
    const QString hint = t(presenter_rules::hintLine(direct));
    hint_->setToolTip(hint);
    hint_->setText(hint);
    reason_->setText(presenter_.offAirReason());
    // A hidden label takes no room in the layout, so an empty reason leaves no gap.
    reason_->setVisible(!presenter_.offAirReason().isEmpty());
}
