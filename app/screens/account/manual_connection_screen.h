// Entering an RTMP or RTMPS server address and stream key by hand: the manual destination of
// the session, with chips that fill in the big platforms' ingest addresses.
#pragma once

#include "models/channel.h"
#include "screens/account/account_ui.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class ManualConnectionScreen : public PageScaffold {
    Q_OBJECT
public:
    // `channel`: the manual destination to edit, or none for a new one.
    ManualConnectionScreen(AppServices& services, const std::optional<Channel>& channel, QWidget* parent = nullptr);

    const QString& preset() const { return preset_; }
    const std::optional<QString>& error() const { return error_; }
    QLineEdit* nameField() const { return name_->edit(); }
    QLineEdit* urlField() const { return url_->edit(); }
    QLineEdit* keyField() const { return key_->edit(); }
    bool keyHidden() const { return key_->masked(); }

    void choosePreset(const QString& key);
    void save();
    void removeDestination();

private:
    void refresh();

    AppServices& services_;
    std::optional<Channel> channel_;
    QString preset_;
    std::optional<QString> error_;
    bool saving_ = false;
    QWidget* chips_ = nullptr;
    account_ui::IconField* name_ = nullptr;
    account_ui::IconField* url_ = nullptr;
    account_ui::IconField* key_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* save_ = nullptr;
};
