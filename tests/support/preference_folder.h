// A temporary folder holding a test's preference file. Before the folder is removed it waits for
// the preference store's writer to finish, so no write lands in a folder that is gone ("could
// not write …/prefs.ini") and no lock file is left behind.
//
// A folder whose owner is left to the end of the process (a fixture around the real core, which
// ends with the process) goes when the application object does, after the store's last write,
// so a passing run leaves nothing in the temporary folder.
#pragma once

#include "services/store/preference_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <set>

class PreferenceFolder : public QTemporaryDir {
public:
    PreferenceFolder() {
        static const bool removedAtTheEnd = (qAddPostRoutine(removeLeftToTheEnd), true);
        (void)removedAtTheEnd;
        leftToTheEnd().insert(this);
    }
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;
    ~PreferenceFolder() {
        leftToTheEnd().erase(this);
        PreferenceStore::instance().sync();
    }

private:
    static std::set<PreferenceFolder*>& leftToTheEnd() {
        static std::set<PreferenceFolder*> folders;
        return folders;
    }
    static void removeLeftToTheEnd() {
        if (leftToTheEnd().empty()) return;
        PreferenceStore::instance().sync();
        for (PreferenceFolder* folder : leftToTheEnd()) folder->remove();
    }
};
