#pragma once

#include "models/channel.h"

#include <QPixmap>
#include <QWidget>

// A channel's badge: its logo when `logoUrl` is set and loads, else its initials in white on
// the brand gradient; a size × size square with corners of 28 % of the size. A logo that cannot
// be loaded leaves the initials in place; nothing is reported.
class ChannelAvatar : public QWidget {
    Q_OBJECT
public:
    ChannelAvatar(const Channel& channel, int size, QWidget* parent = nullptr);

    const QString& initialsText() const { return initials_; }
    bool showsLogo() const { return !logo_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kLogoTimeoutMs = 15000;
    void loadLogo(const QString& address);

    QString initials_;
    QPixmap logo_;
    int size_;
};
