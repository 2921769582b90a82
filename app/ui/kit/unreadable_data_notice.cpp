#include "ui/kit/unreadable_data_notice.h"

#include "services/store/stored_data_backup.h"
#include "ui/kit/standing_notice.h"
#include "ui/text/strings.h"

QString unreadableDataNotice(const QStringList& storeNames) {
    QStringList names;
    for (const QString& name : storeNames) names.append(t(name));
    return t("Some saved data could not be read (%1) and was reset; the old data was kept aside.")
        .arg(names.join(QStringLiteral(", ")));
}

bool tellUnreadableData(StandingNotice& notice) {
    const QStringList stores = takeUnreadableStores();
    if (stores.isEmpty()) return false;
    notice.show(unreadableDataNotice(stores));
    return true;
}
