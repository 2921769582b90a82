// The update check's notices and dialogs over a page: the offer ("Later" / "Update now") and the
// download progress with its "Cancel", both closed by their buttons only. Lives as a child of the
// page it reports on and shows nothing once that page is gone or hidden.
#pragma once

#include "services/account/updater.h"

#include <QPointer>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

class PageUpdateDialogs : public UpdatePage {
    Q_OBJECT
public:
    explicit PageUpdateDialogs(QWidget* page);

    bool stillShown() const override;
    void showNotice(const QString& text, bool error) override;
    void offerUpdate(const UpdateOffer& offer, std::function<void(bool updateNow)> answer) override;
    void showProgress(std::function<void()> cancel) override;
    void setProgress(const QString& line, std::optional<double> fraction) override;
    void closeProgress() override;

private:
    QPointer<QWidget> page_;
    QPointer<QDialog> progress_;
    QLabel* progressLine_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};
