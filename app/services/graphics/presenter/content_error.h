// The failure of loading presenter content (a Bible translation, the hymnal, a PDF document),
// carried through a QFuture to the screen that shows its text.
#pragma once

#include <QException>
#include <QFuture>
#include <QPromise>
#include <QString>

class ContentError : public QException {
public:
    explicit ContentError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    // Ready to show.
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    void raise() const override { throw *this; }
    ContentError* clone() const override { return new ContentError(*this); }

private:
    QString message_;
    QByteArray utf8_;
};

// The message of the failure a finished future holds, or an empty text when it holds none.
// Call only on a finished future.
template <typename Future>
QString failureOf(const Future& future) {
    try {
        Future copy = future;
        copy.waitForFinished();
    } catch (const ContentError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

// A finished future that holds the failure with this message.
template <typename T>
QFuture<T> failedFuture(const QString& message) {
    QPromise<T> promise;
    QFuture<T> future = promise.future();
    promise.start();
    promise.setException(ContentError(message));
    promise.finish();
    return future;
}
