// A playlist chip of the media page: the name and item count; the active playlist's chip is
// filled with the brand gradient. A tap selects; a long press (or the context menu) asks for the
// chip's sheet.
#pragma once

#include <QAbstractButton>
#include <QTimer>

class PlaylistChip : public QAbstractButton {
    Q_OBJECT
public:
    PlaylistChip(const QString& text, bool active, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool active() const { return active_; }

signals:
    void longPressed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool active_;
    bool held_ = false;
    QTimer hold_;
};
