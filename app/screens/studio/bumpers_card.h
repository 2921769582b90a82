// The studio's bumpers card: how many idents are active, which one is next and when, and
// whether one plays now. Tapping it opens the bumpers page. While visible, the countdown moves
// every second.
#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>
#include <memory>

class Pill;
class QLabel;
class Timer;

namespace studio {

class BumpersCard : public QWidget {
    Q_OBJECT
public:
    BumpersCard(AppServices& services, QWidget* parent = nullptr);
    ~BumpersCard() override;

    void refresh();
    QString headline() const;
    QString detail() const;
    bool playingShown() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppServices& services_;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
    Pill* playing_ = nullptr;
    std::unique_ptr<Timer> tick_;
};

}  // namespace studio
