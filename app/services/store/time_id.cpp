/*
 * Makes identifiers from the wall clock, counting on from the current microsecond until the
 * caller's check, if one is given, reports no clash.
 */
#include "services/store/time_id.h"

#include <chrono>

QString timeIdOf(qint64 microsecondsSinceEpoch) { return QString::number(microsecondsSinceEpoch, 36); }

QString newTimeId(const std::function<bool(const QString&)>& isTaken) {
    using namespace std::chrono;
    qint64 micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    QString id = timeIdOf(micros);
    while (isTaken && isTaken(id)) id = timeIdOf(++micros);
    return id;
}
