/*
 * Reads single values out of a configuration map, checking the stored type before converting,
 * because QVariant would otherwise turn the text "12" into a number or a number into text. The
 * object keeps only a reference, so the map must outlive it.
 */
#include "services/graphics/overlay_renderer/source_config.h"

#include <cmath>
#include <limits>

bool SourceConfig::isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return true;
    default:
      return false;
  }
}

QString SourceConfig::text(const QString& key, const QString& fallback) const {
  const QVariant value = config_.value(key);
  if (value.typeId() == QMetaType::QString) return value.toString();
  return fallback;
}

double SourceConfig::real(const QString& key, double fallback) const {
  const QVariant value = config_.value(key);
  if (!isNumber(value)) return fallback;
  const double number = value.toDouble();
  return std::isfinite(number) ? number : fallback;
}

qint64 SourceConfig::whole(const QString& key, qint64 fallback) const {
  const QVariant value = config_.value(key);
  if (!isNumber(value)) return fallback;
  if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
    const double number = std::trunc(value.toDouble());
    // double(max) rounds up to 2^63, which does not fit a qint64, hence >= at the top; -2^63 is
    // exact and fits, hence < at the bottom. In range, 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(number) || number < double(std::numeric_limits<qint64>::min()) ||
        number >= double(std::numeric_limits<qint64>::max())) {
      return fallback;
    }
    return qint64(number);
  }
  return value.toLongLong();
}

bool SourceConfig::flag(const QString& key, bool fallback) const {
  const QVariant value = config_.value(key);
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  return fallback;
}

quint32 SourceConfig::colour(const QString& key, quint32 fallback) const {
  // Masking makes signed and unsigned storage agree: -1 and 4294967295 both give 0xFFFFFFFF.
  return quint32(quint64(whole(key, qint64(fallback))) & 0xFFFFFFFFu);
}
