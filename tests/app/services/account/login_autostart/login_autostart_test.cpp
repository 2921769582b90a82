#include "services/account/login_autostart.h"

#include "support/non_utf8_program.h"
#include "support/qt_test_app.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Reads an Exec= value back the way a desktop reads it: first the value's escapes, then the
// quoting, then "%%". Answers the single argument it holds.
std::optional<QString> execArgument(const QString& value) {
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            if (next == QLatin1Char('\\')) unescaped += QLatin1Char('\\');
            else if (next == QLatin1Char('s')) unescaped += QLatin1Char(' ');
            else return std::nullopt;  // the writer never uses other value escapes
        } else {
            unescaped += value[i];
        }
    }
    if (unescaped.size() < 2 || !unescaped.startsWith(QLatin1Char('"')) || !unescaped.endsWith(QLatin1Char('"')))
        return std::nullopt;
    QString argument;
    for (int i = 1; i < unescaped.size() - 1; ++i) {
        QChar c = unescaped[i];
        if (c == QLatin1Char('"')) return std::nullopt;  // an unescaped quote would end the argument
        if (c == QLatin1Char('\\')) {
            c = unescaped[++i];
            if (QStringLiteral("\"`$\\").indexOf(c) < 0) return std::nullopt;
        } else if (c == QLatin1Char('%')) {
            if (++i >= unescaped.size() - 1 || unescaped[i] != QLatin1Char('%')) return std::nullopt;  // a field code
        }
        argument += c;
    }
    return argument;
}

QStringList execLines(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("Exec="))) lines << line.mid(5);
    return lines;
}

class LoginAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }

    QString entryPath() const { return home.filePath(QStringLiteral("autostart/fennix.desktop")); }

    QTemporaryDir home;
};

TEST_F(LoginAutostartTest, FolderFollowsXdgConfigHome) {
    EXPECT_EQ(login_autostart::folder(), home.path() + QStringLiteral("/autostart"));
    qputenv("XDG_CONFIG_HOME", "relative/not/allowed");
    EXPECT_EQ(login_autostart::folder(), QDir::homePath() + QStringLiteral("/.config/autostart"));
}

TEST_F(LoginAutostartTest, OnTwiceLeavesOneEntryWithTheQuotedPath) {
    const QString program = QStringLiteral("/opt/My Studio/100% \"live\" $HOME `x` back\\slash/fennix");
    ASSERT_TRUE(login_autostart::set(true, login_autostart::folder(), QStringLiteral("/old/fennix")));
    ASSERT_TRUE(login_autostart::set(true, login_autostart::folder(), program));

    EXPECT_EQ(QDir(home.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("fennix.desktop")});
    const QStringList exec = execLines(entryPath());
    ASSERT_EQ(exec.size(), 1);
    // A path with "%" goes to env: desktops look for the first program before "%%" is undone.
    ASSERT_TRUE(exec[0].startsWith("env ")) << exec[0].toStdString();
    EXPECT_EQ(execArgument(exec[0].mid(4)), program) << exec[0].toStdString();
    EXPECT_EQ(exec[0], QStringLiteral(R"(env "/opt/My Studio/100%% \\"live\\" \\$HOME \\`x\\` back\\\\slash/fennix")"));
}

TEST_F(LoginAutostartTest, PathsThatCannotStartAreRefused) {
    for (const QString& program : {QStringLiteral("/opt/a\nb/fennix"), QStringLiteral("/opt/100%=x/fennix")}) {
        EXPECT_FALSE(login_autostart::set(true, login_autostart::folder(), program)) << program.toStdString();
        EXPECT_FALSE(QFile::exists(entryPath())) << program.toStdString();
    }
}

// An entry holds UTF-8 only, so a program in a folder whose name is not UTF-8 cannot be named by
// one: switching on answers off and writes nothing, whether the path is the AppImage's or given.
TEST_F(LoginAutostartTest, ProgramInAFolderWhoseNameIsNotUtf8IsRefused) {
    NonUtf8Program program;
    ASSERT_TRUE(program.made());
    ASSERT_TRUE(program.decoded().contains(QChar::ReplacementCharacter));
    qputenv("APPIMAGE", program.bytes());
    EXPECT_EQ(login_autostart::executablePath(), program.decoded());
    EXPECT_FALSE(login_autostart::set(true));
    qunsetenv("APPIMAGE");
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(login_autostart::set(true, login_autostart::folder(), program.decoded()));
    EXPECT_FALSE(QFile::exists(entryPath()));
}

// A name that is not UTF-8 reads back with U+FFFD; a folder beside it whose name really holds
// U+FFFD must not be taken for it: the entry would start the other folder's program.
TEST_F(LoginAutostartTest, AFolderBesideOneWhoseNameHoldsTheReplacementCharacterIsNotStarted) {
    NonUtf8Program program;
    ASSERT_TRUE(program.made());
    const QString neighbour = program.decoded();  // the same name written with U+FFFD, in UTF-8
    ASSERT_TRUE(QDir().mkpath(QFileInfo(neighbour).path()));
    QFile other(neighbour);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("#!/bin/sh\nexit 0\n");
    other.close();
    ASSERT_TRUE(QFileInfo::exists(neighbour));
    ASSERT_NE(QFile::encodeName(neighbour), program.bytes());

    qputenv("APPIMAGE", program.bytes());
    EXPECT_FALSE(login_autostart::writablePath(program.bytes()).has_value());
    EXPECT_FALSE(login_autostart::set(true));
    qunsetenv("APPIMAGE");
    EXPECT_FALSE(QFile::exists(entryPath()));
}

// A relative $APPIMAGE names no file once a desktop starts the entry from another folder.
TEST_F(LoginAutostartTest, ARelativeAppImageIsRefused) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    QFile image(run.filePath(QStringLiteral("Fennix.AppImage")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.close();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(run.path()));
    qputenv("APPIMAGE", "Fennix.AppImage");
    const bool switched = login_autostart::set(true);
    qunsetenv("APPIMAGE");
    QDir::setCurrent(previous);
    EXPECT_FALSE(switched);
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(login_autostart::set(true, login_autostart::folder(), QStringLiteral("Fennix.AppImage")));
    EXPECT_FALSE(QFile::exists(entryPath()));

    const std::pair<QByteArray, std::optional<QString>> paths[] = {
        {"/opt/Fennix.AppImage", QStringLiteral("/opt/Fennix.AppImage")},
        {"/opt/caf\xc3\xa9/Fennix.AppImage", QStringLiteral("/opt/caf\u00e9/Fennix.AppImage")},
        {"/opt/\xef\xbf\xbd/Fennix.AppImage", QStringLiteral("/opt/\ufffd/Fennix.AppImage")},
        {"Fennix.AppImage", std::nullopt},
        {"./Fennix.AppImage", std::nullopt},
        {"/opt/studio-\xff\xfe/Fennix.AppImage", std::nullopt},
        {"/opt/\xc3/Fennix.AppImage", std::nullopt},
    };
    for (const auto& [bytes, written] : paths) EXPECT_EQ(login_autostart::writablePath(bytes), written) << bytes.toStdString();
}

// The written entry, launched the way a desktop launches it (GLib's parser, through "gio launch"),
// starts the very program it names, whatever characters its path holds.
TEST_F(LoginAutostartTest, TheWrittenEntryStartsTheProgramThroughTheDesktopsParser) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    ASSERT_FALSE(gio.isEmpty()) << "gio (libglib2.0-bin) is needed";
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    const QString marker = programs.filePath(QStringLiteral("started"));
    const QStringList folders = {
        QStringLiteral("plain"),
        QStringLiteral("My Studio"),
        QStringLiteral("100% live"),
        QStringLiteral("%f %u %% %"),
        QStringLiteral("quote \" back\\slash $HOME `x` 'single'"),
        QStringLiteral("semi;colon & amp (paren) #hash ~tilde *star ?q [b] {c} <a> |p|"),
        QStringLiteral("caf\u00e9 \u65e5\u672c"),
        QStringLiteral("replacement \ufffd noncharacter \uffff"),
    };
    for (const QString& name : folders) {
        const QString program = programs.filePath(name + QStringLiteral("/fen nix"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).absolutePath())) << name.toStdString();
        {
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // Writes the path it was started as, and its arguments.
            script.write("#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > \"$FENNIX_STARTED\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QFile::remove(marker);
        ASSERT_TRUE(login_autostart::set(true, login_autostart::folder(), program)) << name.toStdString();

        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FENNIX_STARTED"), marker);
        launch.setProcessEnvironment(environment);
        launch.start(gio, {QStringLiteral("launch"), entryPath()});
        ASSERT_TRUE(launch.waitForFinished(30000)) << name.toStdString();
        EXPECT_EQ(launch.exitCode(), 0) << name.toStdString() << ": " << launch.readAllStandardError().toStdString();
        QByteArray started;
        const bool ran = QTest::qWaitFor(
            [&] {
                QFile f(marker);
                if (f.open(QIODevice::ReadOnly)) started = f.readAll();
                return started.endsWith("|0");
            },
            30000);
        EXPECT_TRUE(ran) << name.toStdString() << ": the program never wrote its marker";
        EXPECT_EQ(QString::fromUtf8(started), program + QStringLiteral("|0")) << name.toStdString();
    }
}

TEST_F(LoginAutostartTest, OffRemovesTheEntryAndSucceedsWhenAbsent) {
    EXPECT_TRUE(login_autostart::set(false));
    ASSERT_TRUE(login_autostart::set(true, login_autostart::folder(), QStringLiteral("/usr/bin/fennix")));
    ASSERT_TRUE(QFile::exists(entryPath()));
    EXPECT_TRUE(login_autostart::set(false));
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_TRUE(login_autostart::set(false));
}

TEST_F(LoginAutostartTest, FolderThatCannotTakeTheEntryFails) {
    // The autostart "folder" is a plain file: nothing can be written below it.
    QFile blocker(home.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(login_autostart::set(true, login_autostart::folder(), QStringLiteral("/usr/bin/fennix")));
}

TEST_F(LoginAutostartTest, ReadOnlyFolderFails) {
    if (geteuid() == 0) {
        // Folder permissions do not bind the superuser; a read-only file system does.
        EXPECT_FALSE(login_autostart::set(true, QStringLiteral("/proc/fennix-autostart"),
                                          QStringLiteral("/usr/bin/fennix")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/fennix-autostart/fennix.desktop")));
        return;
    }
    const QString folder = home.filePath(QStringLiteral("autostart"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(login_autostart::set(true, folder, QStringLiteral("/usr/bin/fennix")));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(login_autostart::set(true, folder, QStringLiteral("/usr/bin/other")));
    EXPECT_FALSE(login_autostart::set(false, folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(LoginAutostartTest, EntryThatCannotBeRemovedFails) {
    // A folder where the entry should be cannot be removed as a file.
    ASSERT_TRUE(QDir().mkpath(entryPath()));
    EXPECT_FALSE(login_autostart::set(false));
}

}  // namespace
