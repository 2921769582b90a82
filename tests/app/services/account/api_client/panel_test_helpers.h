// Waiting for panel client futures in tests: the result, or the failure of a given type.
#pragma once

#include "support/qt_test_app.h"

#include <QFuture>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>

// The future's result; fails the test when it does not finish or fails.
template <typename T>
T resultOf(const QFuture<T>& future) {
    EXPECT_TRUE(waitFor(future, 15000)) << "the operation did not finish";
    if constexpr (std::is_void_v<T>) {
        const_cast<QFuture<T>&>(future).waitForFinished();
    } else {
        return const_cast<QFuture<T>&>(future).result();
    }
}

// The failure of type E; nothing when the future finished without one (or with another type).
template <typename E, typename T>
std::optional<E> failureOf(QFuture<T> future) {
    EXPECT_TRUE(waitFor(future, 15000)) << "the operation did not finish";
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
