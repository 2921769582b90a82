#include "services/store/preference_store.h"

#include <QCoreApplication>

namespace {
std::unique_ptr<PreferenceStore>& storeSlot() {
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

// The platform's own preference store for this application (on Linux an INI file under the
// user's configuration folder), named after the application's organisation and name.
std::unique_ptr<QSettings> nativeSettings() {
    QString organisation = QCoreApplication::organizationName();
    QString application = QCoreApplication::applicationName();
    if (organisation.isEmpty()) organisation = QStringLiteral("Fennix");
    if (application.isEmpty()) application = QStringLiteral("fennix");
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
}
}  // namespace

PreferenceStore::PreferenceStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

PreferenceStore& PreferenceStore::instance() {
    auto& slot = storeSlot();
    if (!slot) slot.reset(new PreferenceStore(nativeSettings()));
    return *slot;
}

void PreferenceStore::usePath(const QString& iniPath) {
    storeSlot().reset(new PreferenceStore(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)));
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    QVariant v = settings_->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList) return std::nullopt;
    return v.toString();
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    QVariant v = settings_->value(key);
    if (!v.isValid()) return std::nullopt;
    // QSettings stores a one-item list as plain text; read it back as a list.
    return v.toStringList();
}

std::optional<double> PreferenceStore::getNumber(const QString& key) const {
    QVariant v = settings_->value(key);
    bool ok = false;
    double d = v.toDouble(&ok);
    if (!v.isValid() || !ok) return std::nullopt;
    return d;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    QVariant v = settings_->value(key);
    if (!v.isValid()) return std::nullopt;
    const QString s = v.toString().toLower();
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
}

bool PreferenceStore::contains(const QString& key) const { return settings_->contains(key); }

void PreferenceStore::setString(const QString& key, const QString& value) { settings_->setValue(key, value); }
void PreferenceStore::setStringList(const QString& key, const QStringList& value) { settings_->setValue(key, value); }
void PreferenceStore::setNumber(const QString& key, double value) { settings_->setValue(key, value); }
void PreferenceStore::setBool(const QString& key, bool value) { settings_->setValue(key, value); }
void PreferenceStore::remove(const QString& key) { settings_->remove(key); }
void PreferenceStore::sync() { settings_->sync(); }
