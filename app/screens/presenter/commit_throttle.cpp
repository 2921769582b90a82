/*
 * Spaces out commit_ calls: a running timer marks an open interval and pending_ marks edits
 * waiting in it; an interval that ends with none waiting leaves the timer idle.
 */
#include "screens/presenter/commit_throttle.h"

#include "services/engine/clock.h"

CommitThrottle::CommitThrottle(Clock& clock, std::function<void()> commit, QObject* parent, int intervalMs)
    : QObject(parent), commit_(std::move(commit)), timer_(clock.makeTimer()), intervalMs_(intervalMs) {
    connect(timer_.get(), &Timer::timeout, this, &CommitThrottle::intervalEnded);
}

CommitThrottle::~CommitThrottle() = default;

void CommitThrottle::poke() {
    if (timer_->isActive()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    // Started before commit_(), so that a poke() made from inside it waits.
    timer_->startOnce(intervalMs_);
    commit_();
}

void CommitThrottle::flush() {
    if (!pending_) return;
    pending_ = false;
    commit_();
}

void CommitThrottle::intervalEnded() {
    if (!pending_) return;
    pending_ = false;
    timer_->startOnce(intervalMs_);
    commit_();
}
