// What the stores still hold in memory when the studio quits: the quit sequence (quit_path.h)
// writes it into the preference store after the secrets step and before the preference file's
// last write. A store adds its flush where it is made; the flushes run in the order of their
// kind, written here, whatever the order in which the stores were made:
//
//   settingsWriter   a value still held back by a settings writer (a slider being dragged);
//   studioLibrary    the studio document's last edit (never a stream key: what the secrets step
//                    could not store, the secure store keeps for the next start).
//
// Only the UI thread adds and runs them.
#pragma once

#include <functional>

class QObject;

namespace quit_flushes {

enum class Kind { settingsWriter, studioLibrary };

// Adds `flush`, run at quit while `owner` lives (a flush whose owner went is forgotten).
void add(Kind kind, QObject* owner, std::function<void()> flush);

// Runs every flush whose owner lives, by kind in the order above, then in the order added.
void runAll();

}  // namespace quit_flushes
