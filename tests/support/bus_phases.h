// Test programs whose cases each need a private session bus of their own: the program's one
// outer test starts the program again once per case ("phase") through a wrapper script under
// scripts/, with an environment variable that makes that run execute the phase, and expects each
// phase to pass. Its main runs the outer test alone, or, in a phase run, the phase its filter names.
#pragma once

#include "support/qt_test_app.h"

#include <QApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>

// Runs each of `phases` (tests of the suite `phaseSuite`) in a process of its own under `wrapper`.
inline void runBusPhases(const char* variable, const QString& wrapper, const QString& phaseSuite, const QStringList& phases,
                         int timeoutMs) {
    for (const QString& phase : phases) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(variable), "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(qEnvironmentVariable("FENNIX_SOURCE_DIR") + "/scripts/" + wrapper,
                    {QCoreApplication::applicationFilePath(), "--gtest_filter=" + phaseSuite + "." + phase});
        const bool finished = child.waitForFinished(timeoutMs);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const std::string output = QString::fromUtf8(child.readAll()).toStdString();
        EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
            << phase.toStdString() << ":\n" << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << phase.toStdString() << ":\n" << output;
    }
}

// The main of such a program: the suite `outerSuite` alone, unless `variable` is set: then the
// phase of `phaseSuite` its filter names, in an application with the program's own names (its
// folders are the ones the README names).
inline int busPhasesMain(int argc, char** argv, const char* variable, const std::string& phaseSuite,
                         const std::string& outerSuite) {
    testing::InitGoogleTest(&argc, argv);
    const bool phase = !qEnvironmentVariableIsEmpty(variable);
    const std::string filter = GTEST_FLAG_GET(filter);
    const std::string suite = (phase ? phaseSuite : outerSuite) + ".";
    if (filter.rfind(suite, 0) != 0) GTEST_FLAG_SET(filter, suite + "*");
    if (!phase) {
        qtTestApp();
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Fennix"));
    QCoreApplication::setApplicationName(QStringLiteral("fennix"));
    return RUN_ALL_TESTS();
}
