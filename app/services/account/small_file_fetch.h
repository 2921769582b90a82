// Fetches a small file (an update's detached signature, a channel's logo) whole into memory,
// refusing anything longer than a given number of bytes (as inflated when it comes compressed),
// whether the answer declares it or sends it, and giving up after a time limit. Redirects are followed only to addresses at least as safe; TLS peers are
// verified. Runs on the caller's thread (the UI event loop); the body is never held beyond the
// limit plus one read.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

struct SmallFileAnswer {
    std::optional<QByteArray> body;  // the whole body of a 200 answer
    QString error;                   // otherwise: why not ("HTTP 404", "... longer than 4096 bytes", ...)
};

// `done` runs exactly once, from the event loop.
void fetchSmallFile(const QUrl& url, qint64 maxBytes, int timeoutMs, std::function<void(const SmallFileAnswer&)> done);
