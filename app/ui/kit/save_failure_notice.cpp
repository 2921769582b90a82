/*
 * Builds the texts about unsaved and kept changes and keeps them on a shared notice. Each change
 * in SaveFailures runs update(), which joins the three texts, leaves out a text the operator has
 * dismissed, and calls show() only if the result differs. show() puts the notice's earlier text in
 * front, or dismisses the notice when neither is left.
 */
#include "ui/kit/save_failure_notice.h"

#include "ui/kit/standing_notice.h"
#include "ui/text/strings.h"

#include <QStringList>

QString saveFailureNotice(const QList<SaveFailure>& failures) {
    if (failures.isEmpty()) return {};
    QStringList what;
    bool triedAgain = false;
    for (const SaveFailure& f : failures) {
        // Both values go into one arg() call, so a percent sign in the first is not taken for a
        // place marker.
        what.append(t("%1: %2").arg(t(f.store), t(f.reason)));
        // One such failure is enough to add the sentence below, once for the whole list.
        triedAgain = triedAgain || f.triedAgain || f.store == QLatin1String(saved_in::kSettings);
    }
    QString text = t("Changes could not be saved (%1).").arg(what.join(QStringLiteral("; ")));
    if (triedAgain)
        text += QLatin1Char(' ') +
                t("The studio keeps trying and saves them as soon as it can; changes not yet saved are lost if it is closed.");
    return text;
}

QString keptChangesNotice(const QList<KeptChangeNotCarriedOut>& kept) {
    if (kept.isEmpty()) return {};
    QStringList what;
    for (const KeptChangeNotCarriedOut& k : kept) {
        QString item;
        // A destination takes precedence over the key; the key is shown only when neither a
        // destination nor the PIN fits.
        if (!k.destination.isEmpty())
            item = (k.removal ? t("removing the stream key of destination \"%1\"") : t("saving the stream key of destination \"%1\""))
                       .arg(k.destination);
        else if (k.key == QLatin1String("lock_salt") || k.key == QLatin1String("lock_hash"))
            item = t("changing the PIN");
        else
            item = (k.removal ? t("removing the saved secret \"%1\"") : t("saving the secret \"%1\"")).arg(k.key);
        // The PIN is kept under two keys, so changes to lock_salt and lock_hash give the same
        // item, which is listed once.
        if (!what.contains(item)) what.append(item);
    }
    return t("Changes kept when the studio last closed could not be carried out (%1); they are tried again at the next "
             "start.")
        .arg(what.join(QStringLiteral("; ")));
}

QString keptChangesSetAsideNotice(const QStringList& setAside) {
    if (setAside.isEmpty()) return {};
    return t("The changes kept when the studio last closed could not be read and were not carried out; the file is kept "
             "as %1. Changes are kept in a new file from now on.")
        .arg(setAside.join(QStringLiteral(", ")));
}

SaveFailureNotice::SaveFailureNotice(StandingNotice& notice, QObject* parent) : QObject(parent), notice_(notice) {
    // Read before the first update(), which may replace the notice's text.
    if (notice_.showing()) earlier_ = notice_.text();
    connect(&SaveFailures::instance(), &SaveFailures::changed, this, &SaveFailureNotice::update);
    connect(&notice_, &StandingNotice::dismissed, this, [this] {
        earlier_.clear();
        // The signal also comes when show() itself dismisses the notice. failure_ is empty by
        // then, and the check keeps the text the operator dismissed before from being overwritten.
        if (!failure_.isEmpty()) dismissed_ = failure_;
        failure_.clear();
    });
    update();
}

void SaveFailureNotice::update() {
    QStringList texts;
    for (const QString& part : {saveFailureNotice(SaveFailures::instance().current()),
                                keptChangesNotice(SaveFailures::instance().keptChangesNotCarriedOut()),
                                keptChangesSetAsideNotice(SaveFailures::instance().keptChangesFilesSetAside())})
        if (!part.isEmpty()) texts.append(part);
    const QString text = texts.join(QLatin1Char(' '));
    // Once nothing is left to report, the dismissal is forgotten, so the same failure shows again
    // if it returns later. While it lasts, an unchanged text stays hidden.
    if (text.isEmpty()) dismissed_.clear();
    const QString shown = text == dismissed_ ? QString() : text;
    if (shown == failure_) return;
    failure_ = shown;
    show();
}

void SaveFailureNotice::show() {
    QStringList parts;
    if (!earlier_.isEmpty()) parts.append(earlier_);
    if (!failure_.isEmpty()) parts.append(failure_);
    if (parts.isEmpty())
        notice_.dismiss();
    else
        notice_.show(parts.join(QLatin1Char(' ')));
}
