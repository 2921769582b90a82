// Replaces a file's whole contents in one step, trusting no call's word that data is on disk: the
// new contents go to a temporary file beside it, hidden and marked as the studio's own
// (".<name>.fennix-tmp-XXXXXX", six random letters and digits), every write is checked (a short
// write is tried on, a refused one fails), then the file is flushed, renamed over the old one,
// and the folder flushed so that the rename lasts. A replacement that cannot complete leaves
// the old file as it was and no temporary file behind; one whose folder cannot be flushed after
// the rename has replaced the file all the same: it is saved, and the diagnostics log says that
// a power cut could still undo it.
//
// Only a process that dies part way leaves its temporary file: the writers of a file hold its
// lock file while they replace it, and remove what such writes left when they open the file. The
// mark is one no person types, so that the operator's own copies beside the file ("<name>.backup",
// "<name>.261216") are never taken for such leftovers.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

struct FileReplaceResult {
    int error = 0;  // the system's error (errno) of the step that failed; never 0 on failure
    int unflushed = 0;  // saved, but the folder could not be flushed after the rename: why (errno)
    bool ok() const { return error == 0; }
};

// `mode`: the new file's permissions; none: those of the file replaced, or for a new file what the
// process's umask leaves of 0666. The new file's modification time is later than the old one's,
// so that a reader comparing times and sizes sees the change however fast it came.
FileReplaceResult replaceFile(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt);

// Removes the temporary files that replacements of `path` cut short by a crash left beside it,
// when no one holds the lock file `lockPath` (taken here for the while); answers how many. Only
// regular files named exactly as replaceFile names them go: nothing else beside the file, not
// even a name of the form earlier versions used ("<name>.XXXXXX"), which a person's own copy
// shares too often to tell them apart.
int removeLeftoverReplacements(const QString& path, const QString& lockPath);
