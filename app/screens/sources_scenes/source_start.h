// Starting a source from a page: the engine starts it without holding the interface; once it has,
// and only while the page still exists, a failure shows as an error notice on the page (when it
// is shown) and `then` runs so the page can show the source's new state.
#pragma once

#include "models/source_def.h"

#include <functional>

class Engine;
class QWidget;

void startSourceFrom(QWidget* page, Engine& engine, const SourcePtr& source, std::function<void()> then);
