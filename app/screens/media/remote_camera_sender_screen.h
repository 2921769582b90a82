// The page that sends this device's camera to a computer running the studio: a form (name,
// computer address, pairing code) and, while sending, a live monitor of the feed, a count and
// Stop. The decisions live in sender_screen_model.h and the work in RemoteCameraSender.
#pragma once

#include "ui/kit/page_scaffold.h"

#include <optional>

class MonitorView;
class NativeCore;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class RemoteCameraEngine;
class RemoteCameraSender;
class Spinner;
class StudioLibrary;

class RemoteCameraSenderScreen : public PageScaffold {
    Q_OBJECT
public:
    // `native` is the core the engine's slots live in (the process's core when none).
    RemoteCameraSenderScreen(RemoteCameraEngine* engine, StudioLibrary* studio, NativeCore* native = nullptr,
                             QWidget* parent = nullptr);
    // Leaving the page stops sending and takes the feed source out of the studio.
    ~RemoteCameraSenderScreen() override;

    RemoteCameraSender* sender() const { return sender_; }
    void redraw();

private:
    QWidget* buildForm();
    QWidget* buildSendingView();
    void showMonitor(std::optional<int> slot);

    RemoteCameraEngine* engine_;
    NativeCore& native_;
    RemoteCameraSender* sender_;
    QStackedWidget* pages_ = nullptr;
    QWidget* form_ = nullptr;
    QWidget* sending_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* code_ = nullptr;
    QWidget* messageBox_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* connect_ = nullptr;
    Spinner* spinner_ = nullptr;
    QVBoxLayout* monitorHolder_ = nullptr;
    MonitorView* monitor_ = nullptr;
    std::optional<int> monitorSlot_;
    QLabel* sent_ = nullptr;
};
