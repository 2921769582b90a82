/*
 * Packs the arguments of each command into a map whose "cmd" entry names it. Both forms of start()
 * go through startMap(), so their maps differ only in what "record" holds. target() builds a map
 * without "cmd": it describes one destination, for a command to carry.
 */
#include "services/streaming/broadcast_command.h"

namespace {

// A new setting has to be added here and in both forms of start(). The numbers and the flags are
// matched by position alone, so two of them swapped in a call would still compile.
QVariantMap startMap(const QVariantList& targets, const QVariant& record, int width, int height, int fps, int kbps,
                     int maxKbps, int audioKbps, int sr, int ch, bool abr, bool reconnect, bool avcc)
{
    return {{QStringLiteral("cmd"), QStringLiteral("start")},
            {QStringLiteral("targets"), targets},
            {QStringLiteral("record"), record},
            {QStringLiteral("width"), width},
            {QStringLiteral("height"), height},
            {QStringLiteral("fps"), fps},
            {QStringLiteral("kbps"), kbps},
            {QStringLiteral("maxKbps"), maxKbps},
            {QStringLiteral("audioKbps"), audioKbps},
            {QStringLiteral("sr"), sr},
            {QStringLiteral("ch"), ch},
            {QStringLiteral("abr"), abr},
            {QStringLiteral("reconnect"), reconnect},
            {QStringLiteral("avcc"), avcc}};
}

} // namespace

QVariantMap BroadcastCommand::start(const QVariantList& targets, const QString& record, int width, int height,
                                    int fps, int kbps, int maxKbps, int audioKbps, int sr, int ch, bool abr,
                                    bool reconnect, bool avcc)
{
    return startMap(targets, record, width, height, fps, kbps, maxKbps, audioKbps, sr, ch, abr, reconnect, avcc);
}

// Chosen when the second argument is the width instead of a text.
QVariantMap BroadcastCommand::start(const QVariantList& targets, int width, int height, int fps, int kbps,
                                    int maxKbps, int audioKbps, int sr, int ch, bool abr, bool reconnect, bool avcc)
{
    // Stores an explicit null, so "record" is present in both forms and a reader can tell "no
    // recording" from a path, even an empty one.
    return startMap(targets, QVariant::fromValue(nullptr), width, height, fps, kbps, maxKbps, audioKbps, sr, ch, abr,
                    reconnect, avcc);
}

QVariantMap BroadcastCommand::record(const QString& path)
{
    return {{QStringLiteral("cmd"), QStringLiteral("record")}, {QStringLiteral("path"), path}};
}

QVariantMap BroadcastCommand::target(const QString& id, const QString& name, const QString& url, const QString& key)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("url"), url},
            {QStringLiteral("key"), key}};
}

QVariantMap BroadcastCommand::stop()
{
    return {{QStringLiteral("cmd"), QStringLiteral("stop")}};
}

QVariantMap BroadcastCommand::recordStop()
{
    return {{QStringLiteral("cmd"), QStringLiteral("recordStop")}};
}

// Nests the whole destination under "target", so its id sits one level down, whereas
// removeTarget() puts the id beside "cmd".
QVariantMap BroadcastCommand::addTarget(const QVariantMap& target)
{
    return {{QStringLiteral("cmd"), QStringLiteral("addTarget")}, {QStringLiteral("target"), target}};
}

QVariantMap BroadcastCommand::removeTarget(const QString& id)
{
    return {{QStringLiteral("cmd"), QStringLiteral("removeTarget")}, {QStringLiteral("id"), id}};
}
