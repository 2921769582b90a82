// Why a file could not be written, in the plain words the studio tells the operator ("no space
// left on the disk"), from the system's error. Shared by every writer of files (the settings and
// secrets files, the recorder) and looked up in the interface language by the notices that show
// them.
#pragma once

#include <QString>

// Why a write failed with the system error `error` (errno), in plain words.
QString saveFailureReason(int error);
