#include "screens/studio/thumbnail.h"

namespace studio {

QWidget* makeThumbnail(Engine&, int) { return nullptr; }

}  // namespace studio
