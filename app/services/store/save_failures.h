// Saves that did not reach the disk: for each store that writes (the settings file, the secure
// store), why its last save failed, until a later save of it succeeds. The stores report every
// save here; the standing notice and the diagnostics log say what is failing, so that nothing the
// operator changed looks saved when it is not.
#pragma once

#include "services/files/save_failure_reason.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

enum class SecureStoreFailure;

// The stores as the notice names them.
namespace saved_in {
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kSecureStore = "secure store";
}  // namespace saved_in

// A store whose last save failed, and why, in plain words (both looked up by the notice).
struct SaveFailure {
    QString store;
    QString reason;
    bool triedAgain = false;  // the store tries the refused changes again by itself (the settings always do)
    bool operator==(const SaveFailure&) const = default;
};

// A change of the secure store kept when the studio last closed that this start could not carry out:
// its key, whether it removes it, and the name of the destination whose stream key it is (empty
// for other secrets). The notice names it.
struct KeptChangeNotCarriedOut {
    QString key;
    bool removal = false;
    QString destination;
    bool operator==(const KeptChangeNotCarriedOut&) const = default;
};

class SaveFailures : public QObject {
    Q_OBJECT
public:
    static SaveFailures& instance();

    // A save of `store` failed for `reason`; `detail` (never a secret) goes to the diagnostics log
    // with it. Safe from any thread.
    void failed(const QString& store, const QString& reason, const QString& detail, bool triedAgain = false);
    // A save of `store` reached the disk: whatever failed before it is saved now.
    void succeeded(const QString& store);
    // The stores whose last save failed, in the order they first failed.
    QList<SaveFailure> current() const;

    // A kept change this start could not carry out (it replaces what was told of the same key);
    // and the key changed since, so that change no longer stands. Safe from any thread.
    void notCarriedOut(const KeptChangeNotCarriedOut& change);
    void keptChangeSettled(const QString& key);
    QList<KeptChangeNotCarriedOut> keptChangesNotCarriedOut() const;

    // The file of changes kept for the next start could not be read: it was set aside whole as
    // `setAsideAs` (told once, by the file's new name) and a new one is used. Safe from any thread.
    void keptChangesSetAside(const QString& path, const QString& setAsideAs);
    // The files set aside while this studio runs, by their new names, in the order set aside.
    QStringList keptChangesFilesSetAside() const;

signals:
    // After the failures changed; emitted on the thread that reported.
    void changed();

private:
    mutable QMutex lock_;
    QList<SaveFailure> failures_;
    QList<KeptChangeNotCarriedOut> kept_;
    QStringList setAside_;
};

// Why a secure-store write failed, from what the store answered.
QString saveFailureReason(SecureStoreFailure failure, int error);
