// The decisions of the sign-in page, apart from its widgets.
#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace login {

inline constexpr const char* kMissingFieldsText = "Enter your e-mail (or username) and password.";

// Why the typed values may not be sent: an empty login (after trimming) or password, or a panel
// address that would carry the password unencrypted. Checked before anything goes to the panel.
std::optional<QString> refusal(const QString& login, const QString& password, const QString& address);

// The panel address the sign-in goes to: the typed one trimmed, the default one when empty.
QString effectiveAddress(const QString& typed);

// The code to send: the field's text while the code field is shown, otherwise none.
std::optional<QString> codeToSend(bool showTwoFactor, const QString& typed);

// "Sign in", or "Verify & sign in" while a code is asked for (looked up).
QString submitLabel(bool showTwoFactor);

// What a failed sign-in shows; `twoFactor` is set when the panel asks for a code.
QString failureText(std::exception_ptr failure, bool& twoFactor);

}  // namespace login
