// The key-value preference store: texts, numbers, flags and text lists, kept per user.
// Every store of the studio reads and writes through this one object.
#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

class PreferenceStore {
public:
    // The process-wide store: the platform's native store for this application, or the file
    // given to usePath.
    static PreferenceStore& instance();

    // Points the process-wide store at a file of its own (tests, portable runs).
    static void usePath(const QString& iniPath);

    std::optional<QString> getString(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;
    std::optional<double> getNumber(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    bool contains(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setStringList(const QString& key, const QStringList& value);
    void setNumber(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void remove(const QString& key);

    // Writes pending changes to disk now.
    void sync();

private:
    explicit PreferenceStore(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> settings_;
};
