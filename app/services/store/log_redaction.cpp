#include "services/store/log_redaction.h"

#include <QRegularExpression>

namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement;
};

const QList<Rule>& rules() {
    static const QList<Rule> list = [] {
        const auto ci = QRegularExpression::CaseInsensitiveOption;
        return QList<Rule>{
            // Ingest URLs: keep the server and the application, mask the stream name (the key).
            {QRegularExpression(R"re(\b((?:rtmps?|rtmpt|rtmpe|srt|rtsp)://[^/\s"'<>]+/[^/\s?"'<>]+)/[^\s"'<>]+)re", ci),
             QStringLiteral("\\1/***")},
            // Passwords in any URL's user part.
            {QRegularExpression(R"re(\b([a-z][a-z0-9+.-]*://[^:/@\s"'<>]+:)[^@\s"'<>]+@)re", ci), QStringLiteral("\\1***@")},
            // Credentials in query strings and key=value texts.
            {QRegularExpression(
                 R"re(\b((?:stream[_-]?key|key|token|access[_-]?token|auth|password|passwd|pass|secret|sig|signature|streamname)=)[^&\s"'<>]+)re",
                 ci),
             QStringLiteral("\\1***")},
            // JSON members holding credentials.
            {QRegularExpression(R"re(("(?:stream_key|streamKey|token|access_token|password|secret|lock_hash|lock_salt)"\s*:\s*")(?:[^"\\]|\\.)*")re",
                                ci),
             QStringLiteral("\\1***\"")},
            // Bearer tokens in headers.
            {QRegularExpression(R"re(\b(Bearer\s+)[A-Za-z0-9._~+/=-]+)re", ci), QStringLiteral("\\1***")},
            // "stream key: abc", "streamKey abc".
            {QRegularExpression(R"re(\b(stream[ _-]?key\s*[:=]\s*)[^\s"'<>,;]+)re", ci), QStringLiteral("\\1***")},
        };
    }();
    return list;
}

}  // namespace

QString LogRedaction::redact(const QString& text, const QStringList& secrets) {
    QString out = text;
    for (const QString& secret : secrets) {
        if (secret.size() >= kMinSecretLength) out.replace(secret, QLatin1String(kMask));
    }
    for (const Rule& rule : rules()) out.replace(rule.pattern, rule.replacement);
    return out;
}
