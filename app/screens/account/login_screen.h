// Signing in to a panel account: login and password, a two-factor code when the panel asks for
// one, another panel address on request, and the way to enter stream details by hand instead.
#pragma once

#include "screens/account/account_ui.h"
#include "ui/shell/app_services.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class Spinner;

class LoginScreen : public account_ui::ColumnPage {
    Q_OBJECT
public:
    explicit LoginScreen(AppServices& services, QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    bool showsTwoFactor() const { return showTwoFactor_; }
    const std::optional<QString>& error() const { return error_; }

    QLineEdit* loginField() const { return login_->edit(); }
    QLineEdit* passwordField() const { return password_->edit(); }
    QLineEdit* codeField() const { return code_->edit(); }
    QLineEdit* addressField() const { return address_->edit(); }

    void submit();

private:
    void refresh();

    AppServices& services_;
    bool busy_ = false;
    bool showTwoFactor_ = false;
    bool showAddress_ = false;
    std::optional<QString> error_;
    account_ui::IconField* login_ = nullptr;
    account_ui::IconField* password_ = nullptr;
    account_ui::IconField* code_ = nullptr;
    account_ui::IconField* address_ = nullptr;
    QWidget* codeBox_ = nullptr;
    QWidget* addressBox_ = nullptr;
    QFrame* errorBox_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* submit_ = nullptr;
    Spinner* spinner_ = nullptr;
    QPushButton* addressToggle_ = nullptr;
};
