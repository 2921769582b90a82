#pragma once

#include <QObject>
#include <QString>

// The interface language: "en" or "fr", one instance per process, set once by start-up from
// the stored setting `lang`. The language stays fixed for the life of the process.
class AppLocale : public QObject {
    Q_OBJECT
public:
    static AppLocale& instance();

    const QString& code() const { return code_; }

    // "fr" when `code` in lower case begins with "fr", otherwise "en". Notifies only on a change.
    void set(const QString& code);

    // The rule of set() alone.
    static QString normalise(const QString& code);

signals:
    void changed();

private:
    AppLocale() = default;
    QString code_ = QStringLiteral("en");
};
