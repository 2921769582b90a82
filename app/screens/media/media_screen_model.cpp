/*
 * Turns playlists' counts and media items into the words, icons and lengths the page shows, and
 * carries the item editor's round trip. fieldsFor fills the editor's texts, readItemFields turns
 * them back into an ItemEdit or a reason for refusal, and applyItemEdit writes an accepted edit
 * into the item. Only applyItemEdit changes anything; the other functions work from their
 * arguments alone and leave them as they are.
 */
#include "screens/media/media_screen_model.h"

#include "services/playout/playlist.h"
#include "ui/text/strings.h"
#include "ui/kit/formats.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace media_screen {

namespace {

// The text read as a decimal number ("2.5", "12", " 3 "); none when empty or unreadable.
std::optional<double> readNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok) {
        // A number too large to hold reads as infinity, which the checks refuse.
        if (std::isinf(value)) return value;
        return std::nullopt;
    }
    return value;
}

// None passes as usable, because an empty field has a meaning of its own. NaN is not below 0 by
// comparison, so the finite test has to catch it.
bool unusable(const std::optional<double>& value) { return value && (!std::isfinite(*value) || *value < 0); }

}  // namespace

QString chipLabel(const QString& name, int itemCount) { return QStringLiteral("%1 (%2)").arg(name).arg(itemCount); }

QString headerText(int itemCount, double totalSeconds) {
    if (itemCount == 0) return t("No items yet");
    return QStringLiteral("%1 %2 · %3")
        .arg(itemCount)
        .arg(itemCount == 1 ? t("item") : t("items"))
        .arg(ui::fmtDuration(totalSeconds));
}

QString newPlaylistName(int playlistCount) { return QStringLiteral("Playlist %1").arg(playlistCount + 1); }

QString deletePlaylistTitle(const QString& name) { return QStringLiteral("Delete \"%1\"?").arg(name); }

QString itemSubtitle(const MediaItem& item, bool fileExists) {
    QStringList words{item.image ? t("Still") : t("Clip")};
    if (item.loop) words << t("loop");
    if (item.in > 0 || item.out) words << QStringLiteral("trimmed");
    if (!fileExists) words << t("file missing");
    return words.join(QStringLiteral(" · "));
}

QString itemLength(const MediaItem& item) {
    // With in 5 and out 95 this shows 90 seconds; without an out point the duration stands in for
    // it. An in point past the end gives 0, not a negative length. A clip of unknown duration
    // shows nothing, even when it is trimmed.
    if (!item.image && item.duration) return ui::fmtDuration(std::max(0.0, item.out.value_or(*item.duration) - item.in));
    if (item.image && item.hold) return ui::fmtDuration(*item.hold);
    return QString();
}

QString playIcon(const MediaItem& item, bool isDeckItem, bool deckPlaying) {
    if (isDeckItem && deckPlaying) return QStringLiteral("equalizer");
    return item.image ? QStringLiteral("image") : QStringLiteral("play_arrow");
}

// An item already on the deck gets no pill even when its index is also the next one, and neither
// does any row while the playlist has no current item.
bool showsNext(int index, int nextIndex, bool isDeckItem, bool playlistHasCurrent) {
    return index == nextIndex && !isDeckItem && playlistHasCurrent;
}

QString editEntryText(const MediaItem& item) {
    return item.image ? t("Hold time & title") : t("Trim, loop & title");
}

QString decimalText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Turns "8" into "8.0". Text with an exponent, infinity and NaN are left alone, since a ".0"
    // at their end would spoil them.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

ItemFields fieldsFor(const MediaItem& item) {
    ItemFields fields;
    fields.title = item.title;
    fields.loop = item.loop;
    if (item.image) {
        if (item.hold) fields.hold = decimalText(*item.hold);
    } else {
        // An in point of 0 leaves the field empty, which readItemFields reads back as 0; a missing
        // out point or hold likewise stays empty and reads back as none.
        if (item.in > 0) fields.in = ui::fixed(item.in, 1);
        if (item.out) fields.out = ui::fixed(*item.out, 1);
    }
    return fields;
}

ItemEditResult readItemFields(bool image, const ItemFields& fields, const QString& oldTitle) {
    ItemEdit edit;
    const QString title = fields.title.trimmed();
    edit.title = title.isEmpty() ? oldTitle : title;
    edit.loop = fields.loop;
    if (image) {
        edit.hold = readNumber(fields.hold);
        if (unusable(edit.hold) || (edit.hold && *edit.hold == 0))
            return {std::nullopt, t("The hold time must be a number of seconds above 0.")};
        return {edit, QString()};
    }
    const std::optional<double> in = readNumber(fields.in);
    edit.out = readNumber(fields.out);
    // Both numbers are checked before they are compared, because a comparison with NaN is false
    // and would let it through.
    if (unusable(in)) return {std::nullopt, t("The in point must be 0 or more seconds.")};
    if (unusable(edit.out)) return {std::nullopt, t("The out point must be a positive number of seconds.")};
    edit.in = in.value_or(0.0);
    // Also refuses an out point of 0, which passes the check above: with the in field empty, 0 <=
    // 0 holds.
    if (edit.out && *edit.out <= edit.in)
        return {std::nullopt, t("The out point must come after the in point.")};
    return {edit, QString()};
}

// A null item is ignored. Only the numbers of the item's own kind are written, so a still keeps
// its in and out and a clip keeps its hold.
void applyItemEdit(Playlist& playlist, const MediaItemPtr& item, const ItemEdit& edit) {
    if (!item) return;
    playlist.updateItem(item, edit.title, std::nullopt, edit.loop);
    if (item->image) {
        item->hold = edit.hold;
    } else {
        item->in = edit.in;
        item->out = edit.out;
    }
    // The numbers above are set behind the playlist's back, so listeners need this notice after
    // them to see the new values.
    playlist.notifyChanged();
}

}  // namespace media_screen
