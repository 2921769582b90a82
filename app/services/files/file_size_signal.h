// A write past the process's file-size limit (`ulimit -f`) raises SIGXFSZ, which by default ends
// the process: the studio would die at start-up (the sound client's shared-memory file) or in the
// middle of a broadcast when a recording reaches the limit. The program ignores the signal from
// its first line, so such a write fails with EFBIG instead, which the recorder and the stores word
// as "the file is too large".
#pragma once

// Ignores SIGXFSZ for the whole process; programs it starts inherit that.
void ignoreFileSizeSignal();
