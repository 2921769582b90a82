// Writes settings for controls that change many times a second (sliders being dragged): every
// change reaches the settings and their listeners at once, but the preference store is written
// at most once per interval, the last value always included.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class AppSettings;
class Clock;
class Timer;

class SettingsWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 250;

    SettingsWriter(AppSettings& settings, Clock& clock, QObject* parent = nullptr);
    // Writes what is still pending, as it does when the application quits.
    ~SettingsWriter() override;

    // Applies `change`, notifies the settings' listeners, and stores now or at the end of the
    // running interval.
    void change(const std::function<void(AppSettings&)>& change);
    // Stores a pending change now.
    void flush();
    bool pending() const { return pending_; }

private:
    void onInterval();

    AppSettings& settings_;
    std::unique_ptr<Timer> timer_;
    bool pending_ = false;
};
