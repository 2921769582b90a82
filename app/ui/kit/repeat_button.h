#pragma once

#include <QPointer>
#include <QToolButton>

class Playlist;

// The repeat-mode button of a playlist: repeat in faint when off, repeat in accent for all,
// repeat-one in accent for one; pressing it cycles the playlist's mode.
class RepeatButton : public QToolButton {
    Q_OBJECT
public:
    explicit RepeatButton(Playlist* playlist, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    QPointer<Playlist> playlist_;
    QString icon_;
};
