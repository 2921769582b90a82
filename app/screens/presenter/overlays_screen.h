// The page listing the studio's drawn overlays (lower thirds, tickers, clocks, logos): each can be
// switched on or off air, opened in the source editor, and new sources added.
#pragma once

#include "ui/kit/page_scaffold.h"

class PanelRefresh;
class QPushButton;
class QVBoxLayout;
struct AppServices;

class OverlaysScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit OverlaysScreen(AppServices& services, QWidget* parent = nullptr);

    void refresh();
    // The choice of a new source's type; every type the studio can add.
    void addOverlay();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeAdd();

    AppServices& services_;
    QPushButton* add_;
    PanelRefresh* refresh_;
    QVBoxLayout* cards_;
};
