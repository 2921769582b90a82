#pragma once
// Typed reads of a source's configuration map, with the studio model's rules: the stored value
// is used when it has the asked type; a stored number asked as a whole number loses its
// fraction; anything else (missing, null, another type) gives the default.

#include <QString>
#include <QVariant>
#include <QVariantMap>

class SourceConfig {
 public:
  explicit SourceConfig(const QVariantMap& config) : config_(config) {}

  QString text(const QString& key, const QString& fallback) const;
  double real(const QString& key, double fallback) const;
  qint64 whole(const QString& key, qint64 fallback) const;
  bool flag(const QString& key, bool fallback) const;
  // A colour 0xAARRGGBB stored as a whole number (JSON numbers above 2^31 arrive as doubles or
  // 64-bit integers); the low 32 bits are the colour.
  quint32 colour(const QString& key, quint32 fallback) const;
  QVariant raw(const QString& key) const { return config_.value(key); }

  static bool isNumber(const QVariant& value);

 private:
  const QVariantMap& config_;
};
