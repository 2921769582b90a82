#pragma once

// Builders of the command maps the engine sends to the broadcast worker (key "cmd").

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class BroadcastCommand {
public:
    BroadcastCommand() = delete;

    static QVariantMap start(const QVariantList& targets, const QString& record, int width, int height, int fps,
                             int kbps, int maxKbps, int audioKbps, int sr, int ch, bool abr, bool reconnect,
                             bool avcc);
    // The same without a recording ("record" null).
    static QVariantMap start(const QVariantList& targets, int width, int height, int fps, int kbps, int maxKbps,
                             int audioKbps, int sr, int ch, bool abr, bool reconnect, bool avcc);
    static QVariantMap record(const QString& path);
    static QVariantMap target(const QString& id, const QString& name, const QString& url, const QString& key);
    static QVariantMap stop();
    static QVariantMap recordStop();
    static QVariantMap addTarget(const QVariantMap& target);
    static QVariantMap removeTarget(const QString& id);
};
