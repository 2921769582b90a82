// Files shipped beside the executable (the hymnal, the Bible translations), found from the
// executable's folder.
#pragma once

#include <QString>

namespace app_assets {

// The absolute path of a shipped file, `relative` being for instance "assets/hymns/hymns.json".
QString path(const QString& relative);

// Reads shipped files from another folder (tests, a run from a source tree). An empty folder
// returns to the executable's folder.
void setRoot(const QString& folder);

}  // namespace app_assets
