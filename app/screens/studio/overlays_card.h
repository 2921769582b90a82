// The studio's overlays card: the quick name strap and the quick ticker, and the way to the
// overlays page.
#pragma once

#include "ui/shell/app_services.h"

#include <QWidget>
#include <optional>

class QPushButton;

namespace studio {

class OverlaysCard : public QWidget {
    Q_OBJECT
public:
    OverlaysCard(AppServices& services, QWidget* parent = nullptr);

    // The quick dialogs; each writes the studio once it has closed with an answer.
    void quickLowerThird();
    void quickTicker();

private:
    AppServices& services_;
};

// The name strap dialog: the two lines, then "Show" (true) or "Hide" (false); none when it was
// closed without a button.
struct LowerThirdAnswer {
    QString title;
    QString subtitle;
    bool show = false;
};
std::optional<LowerThirdAnswer> askLowerThird(QWidget* parent, const QString& title, const QString& subtitle);

}  // namespace studio
