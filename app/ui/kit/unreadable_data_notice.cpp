/*
 * Turns the store names collected at the start into one translated message and puts it on the
 * standing notice.
 */
#include "ui/kit/unreadable_data_notice.h"

#include "services/store/stored_data_backup.h"
#include "ui/kit/standing_notice.h"
#include "ui/text/strings.h"

namespace {

QString shownStoreNames(const QStringList& storeNames) {
    QStringList names;
    for (const QString& name : storeNames) names.append(t(name));
    return names.join(QStringLiteral(", "));
}

}  // namespace

// An empty list leaves its sentence out, and two empty lists give an empty text.
QString unreadableDataNotice(const QStringList& storeNames, const QStringList& unkeptStoreNames) {
    QStringList sentences;
    if (!storeNames.isEmpty())
        sentences.append(t("Some saved data could not be read (%1) and was reset; the old data was kept aside.")
                             .arg(shownStoreNames(storeNames)));
    if (!unkeptStoreNames.isEmpty())
        sentences.append(t("Some saved data could not be read (%1) and no copy of it could be kept; it was left in place.")
                             .arg(shownStoreNames(unkeptStoreNames)));
    return sentences.join(QLatin1Char(' '));
}

bool tellUnreadableData(StandingNotice& notice) {
    // Both lists are fetched before either is tested, so that one notice carries both sentences: a
    // second show() would replace the first text.
    const QStringList stores = takeUnreadableStores();
    const QStringList unkept = takeUnkeptStores();
    if (stores.isEmpty() && unkept.isEmpty()) return false;
    notice.show(unreadableDataNotice(stores, unkept));
    return true;
}
