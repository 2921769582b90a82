// Frames the core dropped during the current broadcast or recording. The core counts from its
// own start; frames it dropped before (warming up, previewing while off air) are not the
// broadcast's.
#pragma once

#include <QtGlobal>

class DropCount {
public:
    // A broadcast or recording begins while neither runs: count from the core's total now.
    void begin(qint64 coreTotal) { baseline_ = coreTotal; }
    // Frames dropped since begin(), given the core's total now. A core restarted since then
    // counts again from zero, so its whole total is new.
    qint64 since(qint64 coreTotal) const { return coreTotal >= baseline_ ? coreTotal - baseline_ : coreTotal; }

private:
    qint64 baseline_ = 0;
};
