// The operator's persistent settings: encoding, streaming behaviour, audio processing, monitoring,
// devices, playout, appearance, language and a few interface flags. One key of the preference
// store per setting, named like the field.
//
// Loading: `load()` reads the preference store on the calling thread and answers a finished
// QFuture, the same shape as every other store's `load()`, so start-up can wait for all of them
// alike. Change notification: `changed()` after `load()` and after every `update()`.
#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

// A fixed output size and bit rate the operator picks from.
struct QualityPreset {
    QString label;
    int width = 0;
    int height = 0;
    int kbps = 0;

    // "1080p", "720p", "480p", "360p", indexed 0 to 3.
    static const QList<QualityPreset>& all();
};

enum class ThemeMode { system = 0, light = 1, dark = 2 };

class AppSettings : public QObject {
    Q_OBJECT
public:
    AppSettings();

    QFuture<void> load();

    // Runs `change` on this instance, notifies, then writes the settings whose value differs from
    // what the preference store holds or gives (when loaded): those changed by `change`, and by
    // any change of the fields made since the last write. The others stay unwritten: what the
    // user's file does not hold keeps coming from the files the store falls back on, or from the
    // defaults.
    void update(const std::function<void(AppSettings&)>& change);

    // The preset at `preset` clamped to 0..3.
    const QualityPreset& qualityPreset() const;
    // The custom size when `customEnc`, otherwise the preset's (swapped when `portrait`).
    int outputWidth() const;
    int outputHeight() const;
    int outputKbps() const;

    // Every preference key, in storing order.
    static QStringList keys();

    // Encoding.
    int preset = 1;
    bool customEnc = false;
    int cw = 1280;
    int chh = 720;
    int fps = 30;
    int vkbps = 2500;
    int akbps = 128;
    int keyint = 2;
    bool cbr = true;
    bool hwenc = true;
    bool portrait = false;
    // Streaming.
    bool followCaps = true;
    bool abr = true;
    bool reconnect = true;
    bool sendTitles = true;
    // Audio.
    double duckLevel = 0.15;
    int duckAttack = 120;
    int duckRelease = 700;
    double micGain = 1.0;
    bool gateOn = false;
    double gateThr = -45.0;
    bool compOn = true;
    double compThr = -18.0;
    double compRatio = 3.0;
    double compMakeup = 4.0;
    double musicGain = 0.8;
    double systemGain = 1.0;
    double mediaGain = 1.0;
    double crossfade = 1.5;
    int micDelay = 0;
    int sysDelay = 0;
    int mediaDelay = 0;
    bool monitorOn = false;
    double monitorVol = 0.8;
    bool monitorMic = false;
    int capDev = -1;
    int pbDev = -1;
    // Playout.
    bool schedPlayout = false;
    double imageHold = 8.0;
    // Appearance and interface.
    ThemeMode themeMode = ThemeMode::dark;
    QString lang = QStringLiteral("en");
    bool keepScreenOn = true;
    bool tourSeen = false;
    bool introSeen = false;
    bool recLive = false;
    int transition = 1;
    int transitionMs = 400;
    bool safeArea = false;
    bool confirmLive = true;
    bool startWithWindows = false;

signals:
    void changed();

private:
    // Every setting's value, in storing order.
    QList<QVariant> values() const;
    void save();

    bool opened_ = false;  // the preference store is read and written only after load()
    // Each setting's value as the preference store holds or gives it (the default while it has
    // none), in storing order: what was read by load() or last written.
    QList<QVariant> written_;
};
