// Starting a recording from the studio, by the record button or its shortcut: the engine's
// refusal ("The recording could not start: …") is shown as an error notice on the widget that
// asked, while it is still there.
#pragma once

class Engine;
class QWidget;

namespace studio {

void startRecordingFrom(Engine& engine, QWidget* shownOn);

}  // namespace studio
