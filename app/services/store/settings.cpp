#include "services/store/settings.h"

#include "models/json_fields.h"
#include "services/store/preference_store.h"
#include "services/store/stored_data_backup.h"

#include <QFuture>
#include <algorithm>
#include <variant>

namespace {

struct Setting {
    const char* key;
    std::variant<int AppSettings::*, bool AppSettings::*, double AppSettings::*, QString AppSettings::*,
                 ThemeMode AppSettings::*>
        field;
};

// Every persisted setting in storing order.
const QList<Setting>& settingsTable() {
    static const QList<Setting> table = {
        {"preset", &AppSettings::preset},
        {"customEnc", &AppSettings::customEnc},
        {"cw", &AppSettings::cw},
        {"chh", &AppSettings::chh},
        {"fps", &AppSettings::fps},
        {"vkbps", &AppSettings::vkbps},
        {"akbps", &AppSettings::akbps},
        {"keyint", &AppSettings::keyint},
        {"cbr", &AppSettings::cbr},
        {"hwenc", &AppSettings::hwenc},
        {"portrait", &AppSettings::portrait},
        {"followCaps", &AppSettings::followCaps},
        {"abr", &AppSettings::abr},
        {"reconnect", &AppSettings::reconnect},
        {"sendTitles", &AppSettings::sendTitles},
        {"duckLevel", &AppSettings::duckLevel},
        {"duckAttack", &AppSettings::duckAttack},
        {"duckRelease", &AppSettings::duckRelease},
        {"micGain", &AppSettings::micGain},
        {"gateOn", &AppSettings::gateOn},
        {"gateThr", &AppSettings::gateThr},
        {"compOn", &AppSettings::compOn},
        {"compThr", &AppSettings::compThr},
        {"compRatio", &AppSettings::compRatio},
        {"compMakeup", &AppSettings::compMakeup},
        {"musicGain", &AppSettings::musicGain},
        {"systemGain", &AppSettings::systemGain},
        {"mediaGain", &AppSettings::mediaGain},
        {"crossfade", &AppSettings::crossfade},
        {"micDelay", &AppSettings::micDelay},
        {"sysDelay", &AppSettings::sysDelay},
        {"mediaDelay", &AppSettings::mediaDelay},
        {"monitorOn", &AppSettings::monitorOn},
        {"monitorVol", &AppSettings::monitorVol},
        {"monitorMic", &AppSettings::monitorMic},
        {"capDev", &AppSettings::capDev},
        {"pbDev", &AppSettings::pbDev},
        {"schedPlayout", &AppSettings::schedPlayout},
        {"imageHold", &AppSettings::imageHold},
        {"themeMode", &AppSettings::themeMode},
        {"lang", &AppSettings::lang},
        {"keepScreenOn", &AppSettings::keepScreenOn},
        {"tourSeen", &AppSettings::tourSeen},
        {"introSeen", &AppSettings::introSeen},
        {"recLive", &AppSettings::recLive},
        {"transition", &AppSettings::transition},
        {"transitionMs", &AppSettings::transitionMs},
        {"safeArea", &AppSettings::safeArea},
        {"confirmLive", &AppSettings::confirmLive},
        {"startWithWindows", &AppSettings::startWithWindows},
    };
    return table;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

const QList<QualityPreset>& QualityPreset::all() {
    static const QList<QualityPreset> presets = {
        {QStringLiteral("1080p"), 1920, 1080, 4500},
        {QStringLiteral("720p"), 1280, 720, 2500},
        {QStringLiteral("480p"), 854, 480, 1200},
        {QStringLiteral("360p"), 640, 360, 700},
    };
    return presets;
}

AppSettings::AppSettings() : written_(values()) {}

QStringList AppSettings::keys() {
    QStringList list;
    for (const Setting& s : settingsTable()) list.append(QString::fromLatin1(s.key));
    return list;
}

QFuture<void> AppSettings::load() {
    opened_ = true;
    PreferenceStore& store = PreferenceStore::instance();
    // A stored value of the wrong kind leaves its setting at the default; the value itself is
    // kept aside, then removed, so that the next start reads the default without a word.
    const auto unreadable = [&store](const QString& key, const QString& expected) {
        const QString name = QString::fromLatin1(stored_data::kSettings);
        const QString reason = QStringLiteral("not ") + expected;
        if (const std::optional<QString> text = store.getString(key))
            keepUnreadableText(store, key, *text, reason, name);
        else
            keepUnreadableTexts(store, key, store.getStringList(key).value_or(QStringList()), reason, name);
        store.remove(key);
    };
    for (const Setting& s : settingsTable()) {
        const QString key = QString::fromLatin1(s.key);
        if (!store.contains(key)) continue;
        std::visit(Overloaded{
                       [&](int AppSettings::*f) {
                           if (auto v = store.getNumber(key)) this->*f = json_fields::truncateToInt(*v);
                           else unreadable(key, QStringLiteral("a number"));
                       },
                       [&](bool AppSettings::*f) {
                           if (auto v = store.getBool(key)) this->*f = *v;
                           else unreadable(key, QStringLiteral("true or false"));
                       },
                       [&](double AppSettings::*f) {
                           if (auto v = store.getNumber(key)) this->*f = *v;
                           else unreadable(key, QStringLiteral("a number"));
                       },
                       [&](QString AppSettings::*f) {
                           if (auto v = store.getString(key)) this->*f = *v;
                           else unreadable(key, QStringLiteral("a text"));
                       },
                       [&](ThemeMode AppSettings::*f) {
                           if (auto v = store.getNumber(key))
                               this->*f = static_cast<ThemeMode>(std::clamp(json_fields::truncateToInt(*v), 0, 2));
                           else
                               unreadable(key, QStringLiteral("a number"));
                       },
                   },
                   s.field);
    }
    // What the store gives is what it holds: only a value that differs from it is written.
    const QList<QVariant> read = values();
    for (qsizetype i = 0; i < settingsTable().size(); ++i)
        if (store.contains(QString::fromLatin1(settingsTable().at(i).key))) written_[i] = read.at(i);
    emit changed();
    return QtFuture::makeReadyFuture();
}

void AppSettings::update(const std::function<void(AppSettings&)>& change) {
    change(*this);
    emit changed();
    save();
}

QList<QVariant> AppSettings::values() const {
    QList<QVariant> list;
    for (const Setting& s : settingsTable())
        list.append(std::visit(Overloaded{
                                   [&](ThemeMode AppSettings::*f) { return QVariant(static_cast<int>(this->*f)); },
                                   [&](auto AppSettings::*f) { return QVariant::fromValue(this->*f); },
                               },
                               s.field));
    return list;
}

// Only a value that differs from what the store holds or gives is written: a value the user's
// file does not hold comes from a file the store falls back on (one set for every user) or from
// the defaults here, and copying it in would keep it from every later change of those.
void AppSettings::save() {
    if (!opened_) return;
    PreferenceStore& store = PreferenceStore::instance();
    const QList<QVariant> now = values();
    for (qsizetype i = 0; i < settingsTable().size(); ++i) {
        if (now.at(i) == written_.at(i)) continue;
        written_[i] = now.at(i);
        const Setting& s = settingsTable().at(i);
        const QString key = QString::fromLatin1(s.key);
        std::visit(Overloaded{
                       [&](int AppSettings::*f) { store.setNumber(key, this->*f); },
                       [&](bool AppSettings::*f) { store.setBool(key, this->*f); },
                       [&](double AppSettings::*f) { store.setNumber(key, this->*f); },
                       [&](QString AppSettings::*f) { store.setString(key, this->*f); },
                       [&](ThemeMode AppSettings::*f) { store.setNumber(key, static_cast<int>(this->*f)); },
                   },
                   s.field);
    }
}

const QualityPreset& AppSettings::qualityPreset() const {
    return QualityPreset::all().at(std::clamp(preset, 0, 3));
}

int AppSettings::outputWidth() const {
    if (customEnc) return cw;
    return portrait ? qualityPreset().height : qualityPreset().width;
}

int AppSettings::outputHeight() const {
    if (customEnc) return chh;
    return portrait ? qualityPreset().width : qualityPreset().height;
}

int AppSettings::outputKbps() const { return customEnc ? vkbps : qualityPreset().kbps; }
