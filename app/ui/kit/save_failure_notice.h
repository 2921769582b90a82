// The standing notice while saves fail: which stores could not save the operator's changes and
// why, shown with the notice of saved data reset at start (when that one still shows) until a
// later save succeeds or the operator dismisses it. A failure that changes (another store, another
// reason) shows again after a dismissal.
#pragma once

#include "services/store/save_failures.h"

#include <QList>
#include <QObject>
#include <QString>

class StandingNotice;

// The notice's text for these failures, in the interface language; empty for none.
QString saveFailureNotice(const QList<SaveFailure>& failures);
// The notice's text for the changes kept at the last quit that this start could not carry out,
// each named (a destination's stream key, the PIN, another secret by its key); empty for none.
QString keptChangesNotice(const QList<KeptChangeNotCarriedOut>& kept);
// The notice's text for files of kept changes that could not be read and were set aside (by
// their new names); empty for none.
QString keptChangesSetAsideNotice(const QStringList& setAside);

// Keeps `notice` showing the save failures of SaveFailures::instance() as they come and go, after
// what the notice already shows (the reset notice of this start).
class SaveFailureNotice : public QObject {
    Q_OBJECT
public:
    explicit SaveFailureNotice(StandingNotice& notice, QObject* parent = nullptr);

private:
    void update();
    void show();

    StandingNotice& notice_;
    QString earlier_;    // what the notice showed before, until dismissed
    QString failure_;    // the failures' text shown now
    QString dismissed_;  // the failures' text the operator dismissed
};
