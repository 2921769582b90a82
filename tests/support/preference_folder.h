// A temporary folder holding a test's preference file. Before the folder is removed it waits for
// the preference store's writer to finish, so no write lands in a folder that is gone ("could
// not write …/prefs.ini") and no lock file is left behind.
#pragma once

#include "services/store/preference_store.h"

#include <QTemporaryDir>

class PreferenceFolder : public QTemporaryDir {
public:
    PreferenceFolder() = default;
    PreferenceFolder(const PreferenceFolder&) = delete;
    PreferenceFolder& operator=(const PreferenceFolder&) = delete;
    ~PreferenceFolder() { PreferenceStore::instance().sync(); }
};
