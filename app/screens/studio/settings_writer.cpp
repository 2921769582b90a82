#include "screens/studio/settings_writer.h"

#include "services/engine/clock.h"
#include "services/store/quit_flushes.h"
#include "services/store/settings.h"


SettingsWriter::SettingsWriter(AppSettings& settings, Clock& clock, QObject* parent)
    : QObject(parent), settings_(settings), timer_(clock.makeTimer(Qt::CoarseTimer)) {
    connect(timer_.get(), &Timer::timeout, this, &SettingsWriter::onInterval);
    // The page may outlive the event loop (the window is never destroyed at quit): what is still
    // pending is stored by the quit sequence, before the preference file's last write.
    quit_flushes::add(quit_flushes::Kind::settingsWriter, this, [this] { flush(); });
}

SettingsWriter::~SettingsWriter() { flush(); }

void SettingsWriter::change(const std::function<void(AppSettings&)>& change) {
    if (!timer_->isActive()) {
        // The first change of a burst is stored at once; the interval then holds the next ones.
        settings_.update(change);
        timer_->startOnce(kIntervalMs);
        return;
    }
    change(settings_);
    pending_ = true;
    emit settings_.changed();
}

void SettingsWriter::flush() {
    if (!pending_) return;
    pending_ = false;
    settings_.update([](AppSettings&) {});
}

void SettingsWriter::onInterval() {
    if (!pending_) return;
    flush();
    timer_->startOnce(kIntervalMs);
}
