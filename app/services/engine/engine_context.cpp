/*
 * Hands one engine log line on to the shared diagnostics log.
 */
#include "services/engine/engine_context.h"

#include "services/store/diagnostics.h"

void EngineContext::log(const QString& line) const { diagnostics.log(line); }
