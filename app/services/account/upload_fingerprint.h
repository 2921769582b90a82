// The fingerprint that names an upload on the panel: the same file (same name, size and
// modification time) always gives the same fingerprint, so an upload can resume later.
#pragma once

#include <QString>

// Two 32-bit hashes over the UTF-16 code units of `text` (FNV-1a, and an additive one with the
// golden-ratio multiplier), written as 32 lowercase hex digits in the order h1, h2, h2, h1.
QString uploadFingerprint(const QString& text);

// The text that is fingerprinted: name + "|" + size + "|" + modification time in ms.
QString uploadFingerprintSource(const QString& name, qint64 sizeBytes, qint64 modifiedMs);
