// Counts how often a store or playlist notifies its listeners.
#pragma once

#include <QObject>

// Connects a counting lambda to the sender's signal on construction and disconnects it on
// destruction, because the lambda captures this; copying is deleted so one object owns each
// connection.
class ChangeCounter {
public:
    template <typename Sender, typename Signal>
    ChangeCounter(Sender* sender, Signal signal) {
        connection_ = QObject::connect(sender, signal, [this] { ++count_; });
    }
    ~ChangeCounter() { QObject::disconnect(connection_); }
    ChangeCounter(const ChangeCounter&) = delete;
    ChangeCounter& operator=(const ChangeCounter&) = delete;

    int count() const { return count_; }

private:
    QMetaObject::Connection connection_;
    int count_ = 0;
};
