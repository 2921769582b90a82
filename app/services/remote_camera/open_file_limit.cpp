/*
 * Raises the process's soft limit on open files as far as the hard limit lets it, and reports a
 * shortfall as text.
 */
#include "services/remote_camera/open_file_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace remote_camera {

QString raiseOpenFileLimit(long wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= rlim_t(wanted)) return QString();
    // With a soft limit of 1024, a hard one of 2048 and 4096 wanted, the target is 2048: it is
    // set, and the text below still reports the shortfall.
    const rlim_t target = limit.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : std::min(limit.rlim_max, rlim_t(wanted));
    if (target > limit.rlim_cur) {
        limit.rlim_cur = target;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    }
    if (target < rlim_t(wanted))
        return QStringLiteral("the hard limit on open files is %1, under the %2 wanted").arg(target).arg(wanted);
    return QString();
}

}  // namespace remote_camera
