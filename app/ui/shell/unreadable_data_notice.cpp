/*
 * Turns the names of the reset stores into one translated sentence and shows it in the host it is
 * given.
 */
#include "ui/shell/unreadable_data_notice.h"

#include "services/store/stored_data_backup.h"
#include "ui/kit/notice.h"
#include "ui/text/strings.h"

QString unreadableDataNotice(const QStringList& storeNames) {
    QStringList names;
    // Names are looked up one by one, so an unpaired name stays English inside the French
    // sentence.
    for (const QString& name : storeNames) names.append(t(name));
    return t("Some saved data could not be read (%1) and was reset; the old data was kept aside.")
        .arg(names.join(QStringLiteral(", ")));
}

bool tellUnreadableData(NoticeHost& host) {
    const QStringList stores = takeUnreadableStores();
    if (stores.isEmpty()) return false;
    host.show(unreadableDataNotice(stores), true);
    return true;
}
