#pragma once

#include "models/channel.h"
#include "ui/shell/app_services.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class Pill;
class QLabel;
class QMenu;
class QToolButton;

namespace studio {

// The channel title of the studio's app bar, one button: the channel's badge, its name and
// under it the server's host (manual channel) or the role; pressing it opens the channel picker.
class ChannelTitleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChannelTitleButton(QWidget* parent = nullptr);
    void setChannel(const Channel& channel);
    QString nameText() const;
    QString subtitleText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QWidget* avatarHolder_;
    QWidget* avatar_ = nullptr;
    QLabel* name_;
    QLabel* subtitle_;
    bool hovered_ = false;
};

// The studio's app bar: the channel title, then "ON AIR" while live, About, the "More" menu and
// Settings.
class StudioAppBar : public QWidget {
    Q_OBJECT
public:
    StudioAppBar(AppServices& services, QWidget* parent = nullptr);

    void setChannel(const std::optional<Channel>& channel);
    void refresh();

    ChannelTitleButton* titleButton() const { return title_; }
    Pill* onAirPill() const { return onAir_; }
    QMenu* moreMenu() const { return menu_; }

private:
    AppServices& services_;
    ChannelTitleButton* title_;
    Pill* onAir_;
    QMenu* menu_;
};

}  // namespace studio
