#pragma once

#include "services/account/updater.h"

#include <QPointer>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace studio {

// The update checker's notices and dialogs over a screen: shown only while that screen is.
class ScreenUpdatePage : public UpdatePage {
    Q_OBJECT
public:
    explicit ScreenUpdatePage(QWidget* screen);

    bool stillShown() const override;
    void showNotice(const QString& text, bool error) override;
    void offerUpdate(const UpdateOffer& offer, std::function<void(bool updateNow)> answer) override;
    void showProgress(std::function<void()> cancel) override;
    void setProgress(const QString& line, std::optional<double> fraction) override;
    void closeProgress() override;

private:
    QPointer<QWidget> screen_;
    QPointer<QDialog> progress_;
    QLabel* progressLine_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};

}  // namespace studio
