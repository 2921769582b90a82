/*
 * Keeps the latest log lines in memory and writes them to a text file on request. Each line passes
 * through LogRedaction with the secrets known at that moment before append stores it, so a secret
 * has to be added before text containing it is logged. One mutex guards both lists and is held
 * only for copying or changing them, not during redaction, signals or file work.
 */
#include "services/store/diagnostics.h"

#include "services/store/log_redaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QString stamp() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")); }

}  // namespace

void dlog(const QString& message) { Diagnostics::instance().log(message); }

Diagnostics& Diagnostics::instance() {
    // Created on first use and never deleted, so destructors that run at program exit can still
    // log.
    static Diagnostics* diagnostics = new Diagnostics();
    return *diagnostics;
}

Diagnostics::Diagnostics() = default;

void Diagnostics::log(const QString& message) {
    // A copy, so other threads can log while this one redacts.
    QStringList secrets;
    {
        QMutexLocker lock(&mutex_);
        secrets = secrets_;
    }
    append({stamp() + QStringLiteral("  ") + LogRedaction::redact(message, secrets)});
}

void Diagnostics::addNative(const QStringList& nativeLines) {
    if (nativeLines.isEmpty()) return;
    QStringList secrets;
    {
        QMutexLocker lock(&mutex_);
        secrets = secrets_;
    }
    // The batch shares one time and goes in through a single append, so its lines stay together
    // and changed() fires once.
    const QString time = stamp();
    QStringList stamped;
    stamped.reserve(nativeLines.size());
    for (const QString& text : nativeLines)
        stamped.append(time + QStringLiteral("  core: ") + LogRedaction::redact(text, secrets));
    append(stamped);
}

void Diagnostics::append(const QStringList& texts) {
    {
        QMutexLocker lock(&mutex_);
        lines_.append(texts);
        // The oldest lines go first; a batch longer than kMaxLines keeps only its own last
        // kMaxLines.
        const qsizetype excess = lines_.size() - kMaxLines;
        if (excess > 0) lines_.remove(0, excess);
    }
    // Emitted after unlocking: a directly connected slot that calls lines() locks mutex_ itself.
    emit changed();
}

QStringList Diagnostics::lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
}

// Secrets are kept, so later lines are still redacted against them.
void Diagnostics::clear() {
    {
        QMutexLocker lock(&mutex_);
        lines_.clear();
    }
    emit changed();
}

void Diagnostics::addSecret(const QString& secret) {
    // The length is judged without surrounding spaces, but the secret is stored exactly as given.
    if (secret.trimmed().size() < LogRedaction::kMinSecretLength) return;
    QMutexLocker lock(&mutex_);
    if (!secrets_.contains(secret)) secrets_.append(secret);
}

QString Diagnostics::exportFileName(qint64 epochMs) {
    return QStringLiteral("fennix-log-%1.txt").arg(epochMs);
}

DiagnosticsExport Diagnostics::exportLog(const QString& header, const QString& folder) const {
    DiagnosticsExport result;
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty()) {
        result.error = QStringLiteral("no documents folder to export the log to");
        return result;
    }
    if (!QDir().mkpath(dir)) {
        result.error = QStringLiteral("could not create the folder ") + dir;
        return result;
    }
    result.path = QDir(dir).filePath(exportFileName(QDateTime::currentMSecsSinceEpoch()));

    QStringList secrets;
    // Lines and secrets are taken under one lock, which is released before the slow file work.
    const QStringList all = [&] {
        QMutexLocker lock(&mutex_);
        secrets = secrets_;
        return lines_;
    }();
    // The header never went through log(), so it is redacted here; the lines already were.
    QString text = LogRedaction::redact(header, secrets) + QStringLiteral("\n\n") + all.join('\n') + QStringLiteral("\n");

    QFile file(result.path);
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The permissions given to open() apply only to a file it creates; setPermissions covers one
    // that already existed. result.path is set even when this fails, so callers must look at
    // `error`.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerOnly) || !file.setPermissions(ownerOnly)) {
        result.error = QStringLiteral("could not write ") + result.path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    const QByteArray bytes = text.toUtf8();
    // write() may only fill QFile's buffer, so a full disk can show up first in flush().
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        result.error = QStringLiteral("could not write ") + result.path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    file.close();
    return result;
}
