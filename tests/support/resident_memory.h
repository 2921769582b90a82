// The test process's resident memory, now and at its peak since the last reset (the peak starts
// again from what is resident now), read from /proc/self.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace resident_memory_detail {

inline qint64 statusBytes(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

}  // namespace resident_memory_detail

inline qint64 residentBytes() { return resident_memory_detail::statusBytes("VmRSS:"); }
inline qint64 peakResidentBytes() { return resident_memory_detail::statusBytes("VmHWM:"); }
inline bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
