// The crash report: when the process receives a fatal signal (a fault in the core, in a
// driver or codec it hosts, or in the application), a short report with the fault, its
// address and a stack of up to 40 frames is written to "fennix-crash.txt" in the temporary
// folder (or the folder FENNIX_CRASH_DIR names), to standard error and to the log ring. The
// process then dies as it would have.
#pragma once

#include <cstddef>

// Installs the handlers once per process (later calls do nothing) and gives the calling
// thread an alternate signal stack. The report path is fixed here, from FENNIX_CRASH_DIR
// (when set and absolute: a test run collects the reports of every program it starts there,
// whatever temporary folder each was given), else TMPDIR (when set and absolute), else "/tmp".
void crash_handler_install();

// True once a report has been written; at most one report per process.
bool crash_report_written();

// The path the report goes to; "" when none (not installed or the folder path too long).
const char* crash_report_path();
