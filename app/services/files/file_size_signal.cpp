/*
 * Sets the process-wide disposition of SIGXFSZ to ignore through std::signal.
 */
#include "services/files/file_size_signal.h"

#include <csignal>

void ignoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }
