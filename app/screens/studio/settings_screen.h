// The settings page: every persistent setting in ten sections, with the encoder controls locked
// while on air or recording, the audio devices, start at login, the tour replay, the update
// check, the PIN lock and the account. Every change is stored through AppSettings at once; the
// engine follows the settings by itself. The page is built once and shows the current values
// whenever the settings, the engine, the session or the lock notify.
#pragma once

#include "screens/studio/settings_model.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <functional>
#include <vector>

class DeckCard;
class PageUpdateDialogs;
class QVBoxLayout;
class SettingsWriter;

namespace settings_page {

class DevicesCard;

// Switches start at login on or off; true when the system took the change.
using StartAtLoginApply = std::function<bool(bool on)>;
// The XDG autostart entry (tests set their own).
StartAtLoginApply& startAtLoginApply();

class SettingsScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit SettingsScreen(AppServices& services, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    // Shows every value again (also run on every notification).
    void refresh();
    Locks locks() const;

private:
    DeckCard* section(const QString& english);
    void onRefresh(std::function<void(const Locks&)> step) { refreshers_.push_back(std::move(step)); }
    // Writes through the page's throttle (sliders) or directly.
    void write(const std::function<void(AppSettings&)>& change);
    void writeNow(const std::function<void(AppSettings&)>& change);

    void buildEncoder();
    void buildTransitions();
    void buildDucking();
    void buildMicrophone();
    void buildAudio();
    void buildDevices();
    void buildPlayout();
    void buildApp();
    void buildSecurity();
    void buildAccount();
    void buildFooter();

    void signOut();
    void lockNow();
    void refreshChannels();

    AppServices& services_;
    SettingsWriter* writer_ = nullptr;
    PageUpdateDialogs* updates_ = nullptr;
    DevicesCard* devices_ = nullptr;
    std::vector<std::function<void(const Locks&)>> refreshers_;
    bool lastOnAir_ = false;
};

}  // namespace settings_page
