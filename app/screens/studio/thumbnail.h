// A scene tile's live picture of one native source.
#pragma once

class Engine;
class QWidget;

namespace studio {

// A live picture of native source `slot` at 5 frames a second, sized for a scene tile; none
// when live pictures cannot be shown here.
QWidget* makeThumbnail(Engine& engine, int slot);

}  // namespace studio
