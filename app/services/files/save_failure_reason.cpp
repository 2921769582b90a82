/*
 * Maps an errno value to a short phrase; codes that mean the same to the operator share one, and a
 * value without a case of its own, 0 included, gets the general phrase.
 */
#include "services/files/save_failure_reason.h"

#include <cerrno>

QString saveFailureReason(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("no space left on the disk");
    case EROFS: return QStringLiteral("the disk is read-only");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case ENOTDIR: return QStringLiteral("a part of its folder's path is a file");
    case ENOENT: return QStringLiteral("its folder is missing");
    case EIO: return QStringLiteral("the disk reported an error");
    case EFBIG: return QStringLiteral("the file is too large");
    default: return QStringLiteral("the file could not be written");
    }
}
