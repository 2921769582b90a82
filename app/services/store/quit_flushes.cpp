#include "services/store/quit_flushes.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace quit_flushes {

namespace {

struct Flush {
    Kind kind;
    QPointer<QObject> owner;
    std::function<void()> run;
};

std::vector<Flush>& flushes() {
    static auto* list = new std::vector<Flush>();  // never destroyed: owners may go after it
    return *list;
}

}  // namespace

void add(Kind kind, QObject* owner, std::function<void()> flush) {
    auto& list = flushes();
    // Owners come and go with the pages; only the living ones are kept.
    std::erase_if(list, [](const Flush& f) { return f.owner.isNull(); });
    list.push_back({kind, QPointer<QObject>(owner), std::move(flush)});
}

void runAll() {
    std::vector<Flush> due = flushes();
    std::stable_sort(due.begin(), due.end(), [](const Flush& a, const Flush& b) { return a.kind < b.kind; });
    for (const Flush& f : due)
        if (!f.owner.isNull()) f.run();
}

}  // namespace quit_flushes
