// Waiting for panel client futures in tests: the result, or the failure of a given type.
#pragma once

#include "support/qt_test_app.h"

#include <QFuture>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>

// How long an answer may take: far beyond what any takes, even a 20 MiB upload through the fake
// panel on a busy machine. An operation that has not finished by then fails the test (and is not
// waited for again: the fake panel answers only while the test's event loop runs).
inline constexpr int kPanelAnswerLimitMs = 180000;

// The future's result; fails the test when it does not finish or fails.
template <typename T>
T resultOf(const QFuture<T>& future) {
    if (!waitFor(future, kPanelAnswerLimitMs)) {
        ADD_FAILURE() << "the operation did not finish";
        if constexpr (std::is_void_v<T>) return; else return T();
    }
    if constexpr (std::is_void_v<T>) {
        const_cast<QFuture<T>&>(future).waitForFinished();
    } else {
        return const_cast<QFuture<T>&>(future).result();
    }
}

// The failure of type E; nothing when the future finished without one (or with another type).
template <typename E, typename T>
std::optional<E> failureOf(QFuture<T> future) {
    if (!waitFor(future, kPanelAnswerLimitMs)) {
        ADD_FAILURE() << "the operation did not finish";
        return std::nullopt;
    }
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) (void)future.result();
    } catch (const E& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "failed with another kind of failure";
        return std::nullopt;
    }
    return std::nullopt;
}

// A loopback port on which nothing listens.
inline quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
