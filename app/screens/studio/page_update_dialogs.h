// The update check's notices and dialogs over a page: the offer ("Later" / "Update now", Escape
// answering as "Later") and the download progress with its "Cancel", closed by their buttons
// only. The offer never grows past the screen it opens on: its notes scroll instead. Lives as a
// child of the page it reports on and shows nothing once that page is gone or hidden.
#pragma once

#include "services/account/updater.h"

#include <QPointer>
#include <QSize>

class QDialog;
class QLabel;
class QProgressBar;
class QWidget;

namespace update_dialog {

// Room kept free between the offer and each edge of the screen (its window frame lives there).
inline constexpr int kScreenMargin = 24;

// The notes are never squeezed below this (or their own height when that is less).
inline constexpr int kMinNotesHeight = 60;

// `wanted` cut to what fits a screen of `available` size, less `kScreenMargin` at each edge.
QSize fitted(const QSize& wanted, const QSize& available);

// The height the notes get: their `natural` height, less what a dialog of `dialogHeight` (with
// the notes at that height) has too much for a screen `availableHeight` tall.
int notesHeight(int natural, int dialogHeight, int availableHeight);

}  // namespace update_dialog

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
