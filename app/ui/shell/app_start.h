#pragma once

class MainWindow;
class QApplication;

// Everything the program does before its event loop: raises the open-file limit for the
// phone-camera link's connections, makes the stores and loads them together,
// sets the interface language, makes the engine, the phone-camera server (which listens only once
// the pairing page first opens) and the updater, and opens the main window (returned, shown). The native core starts after the first frame, so the
// window appears while the core is still starting. Nothing made here is ever destroyed; the core
// ends with the process. The end-to-end test runs exactly this.
// However the studio ends, a broadcast or recording under way ends as End broadcast ends it
// before the stores' last write (quit_path.h).
MainWindow* startApplication(QApplication& app);
