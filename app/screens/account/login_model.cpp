/*
 * Judges the typed sign-in values before a request and words the failure after it, keeping no
 * state of its own. An empty address is checked as the default one, because refusal() resolves it
 * through effectiveAddress() first.
 */
#include "screens/account/login_model.h"

#include "services/account/api_exception.h"
#include "services/account/panel_address.h"
#include "services/account/session.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"

#include <QUrl>

namespace login {

QString effectiveAddress(const QString& typed) {
    const QString address = typed.trimmed();
    return address.isEmpty() ? Session::defaultPanelAddress() : address;
}

std::optional<QString> refusal(const QString& login, const QString& password, const QString& address) {
    // Only the login is trimmed; a password made of spaces counts as typed.
    if (login.trimmed().isEmpty() || password.isEmpty()) return t(kMissingFieldsText);
    // An address typed without a scheme parses with an empty one, so it skips the check below.
    const QUrl url(effectiveAddress(address), QUrl::StrictMode);
    // Addresses that do not parse are left to the panel client, which words them itself.
    if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
        if (std::optional<QString> reason = panel_address::insecureReason(url)) return shownMessage(*reason);
    return std::nullopt;
}

std::optional<QString> codeToSend(bool showTwoFactor, const QString& typed) {
    if (!showTwoFactor) return std::nullopt;
    return typed;
}

QString submitLabel(bool showTwoFactor) { return showTwoFactor ? t("Verify & sign in") : t("Sign in"); }

QString failureText(std::exception_ptr failure, bool& twoFactor) {
    // Cleared first, so every branch but ApiException leaves it false.
    twoFactor = false;
    try {
        // `failure` must hold an exception; rethrowing a null pointer is undefined. The
        // std::exception handler has to stay below the typed ones, or it would take those derived
        // from it.
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        twoFactor = e.twoFactor();
        return shownMessage(e.message());
    } catch (const ApiTypeError& e) {
        return t("Sign-in failed: ") + shownMessage(e.description());
    } catch (const SecureStoreError& e) {
        return t("Sign-in failed: ") + shownMessage(e.description());
    } catch (const std::exception& e) {
        return t("Sign-in failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return t("Sign-in failed: ") + t("unknown error");
    }
}

}  // namespace login
