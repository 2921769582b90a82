/*
 * Picks one sentence for the outcome of an import, testing the counts from best to worst, and
 * appends the lesser counts to it.
 */
#include "services/playout/import_result.h"

namespace {

QString items(int n) { return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? "item" : "items"); }

}  // namespace

ImportNotice importNotice(const ImportResult& r) {
    QString already;
    if (r.alreadyInPlaylist > 0)
        already = QStringLiteral(" %1 already in the playlist.").arg(r.alreadyInPlaylist);
    QString skipped;
    if (r.rejected > 0) skipped = QStringLiteral(" %1 skipped — missing or not a video or picture.").arg(r.rejected);

    // Any added item makes this a success, even with rejects: 2 added and 1 known give "Added 2
    // items. 1 already in the playlist."
    if (r.added > 0) return {QStringLiteral("Added %1.").arg(items(r.added)) + already + skipped, false};
    // Only this case is flagged as an error: nothing was added and at least one file was rejected.
    if (r.rejected > 0)
        return {QStringLiteral("None of those will play on this device (%1 unsupported).").arg(r.rejected) + already,
                true};
    if (r.alreadyInPlaylist > 0) {
        return {r.alreadyInPlaylist == 1 ? QStringLiteral("That file is already in the playlist.")
                                         : QStringLiteral("Those files are already in the playlist."),
                false};
    }
    return {QStringLiteral("No supported files were added."), false};
}
