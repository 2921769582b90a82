// Failures of the panel client.
//
// `ApiException` carries a text ready to show the operator unchanged. Two other failures are not
// `ApiException`s, because the panel client cannot word them for the operator: an answer whose
// required fields are missing or of the wrong type (`ApiTypeError`; callers write it after their
// own prefix such as "Sign-in failed: "), and a chunk of an upload that failed in transport or
// passed its time limit (`HttpClientError`, the HTTP client's own description).
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

class ApiException : public std::runtime_error {
public:
    explicit ApiException(const QString& message, std::optional<int> status = std::nullopt, bool twoFactor = false)
        : std::runtime_error(message.toStdString()), message_(message), status_(status), twoFactor_(twoFactor) {}

    // Text for the operator.
    const QString& message() const { return message_; }
    // The HTTP status of the panel's answer; none when the failure came before an answer.
    std::optional<int> status() const { return status_; }
    // The panel asks for a two-factor code before it signs the user in.
    bool twoFactor() const { return twoFactor_; }

private:
    QString message_;
    std::optional<int> status_;
    bool twoFactor_ = false;
};

// A required field of the panel's answer is missing or has the wrong type.
class ApiTypeError : public std::runtime_error {
public:
    explicit ApiTypeError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};

// A request that failed in the HTTP client itself (an upload chunk), worded by the client.
class HttpClientError : public std::runtime_error {
public:
    explicit HttpClientError(const QString& description)
        : std::runtime_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

private:
    QString description_;
};
