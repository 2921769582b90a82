// One call at the next turn of the event loop, however often it is asked for before then: a page
// follows a burst of changes of its models with a single rebuild. A child of its owner, so it
// goes (with any call still waiting) when the owner does.
#pragma once

#include <QObject>
#include <functional>

class CoalescedCall : public QObject {
public:
    CoalescedCall(QObject* owner, std::function<void()> call);

    void request();
    bool pending() const { return queued_; }

private:
    std::function<void()> call_;
    bool queued_ = false;
};
