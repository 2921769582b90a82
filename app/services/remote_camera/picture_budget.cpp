/*
 * Counts picture bytes against one shared limit, without a lock.
 */
#include "services/remote_camera/picture_budget.h"

bool PictureBudget::tryTake(qint64 bytes) {
    qint64 used = used_.load();
    do {
        // A failed exchange reloads `used`, so the limit is checked again against the newest
        // total.
        if (bytes < 0 || used + bytes > limit_) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
}

bool BudgetShare::grow(PictureBudget& budget, qint64 bytes) {
    if (!budget.tryTake(bytes)) return false;
    if (hold_) hold_->bytes += bytes;
    else hold_ = std::make_shared<Hold>(budget, bytes);
    return true;
}
