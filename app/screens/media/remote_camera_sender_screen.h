// The page that sends this device's camera to a computer running the studio: a form (name,
// computer address, pairing code) and, while sending, the feed, a count and Stop. Plain widgets
// for now; the decisions live in sender_screen_model.h and the work in RemoteCameraSender.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class RemoteCameraEngine;
class RemoteCameraSender;
class StudioLibrary;

class RemoteCameraSenderScreen : public QWidget {
    Q_OBJECT
public:
    RemoteCameraSenderScreen(RemoteCameraEngine* engine, StudioLibrary* studio, QWidget* parent = nullptr);
    // Leaving the page stops sending and takes the feed source out of the studio.
    ~RemoteCameraSenderScreen() override;

    RemoteCameraSender* sender() const { return sender_; }
    void redraw();

private:
    RemoteCameraEngine* engine_;
    RemoteCameraSender* sender_;
    QStackedLayout* pages_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* sending_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* sent_ = nullptr;
};
