#include "support/unwritable_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

namespace {

// Takes `capabilities` out of this process's effective and permitted sets: 0, or why not.
int dropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return errno;
    for (const int capability : capabilities) {
        const unsigned bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0 ? 0 : errno;
}

bool isImmutable(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    ::close(fd);
    return marked;
}

struct ChildEnd {
    int status = 0;
    QString said;  // what the child wrote before it ended: empty when all went as it expected
};

// Runs `body` in a child process of its own and answers how it ended and what it said (its
// complaint, or what it was asked to report). The child ends with exit status 0 after `body`.
ChildEnd inChild(const std::function<QString()>& body) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {-1, QStringLiteral("no pipe: %1").arg(std::strerror(errno))};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        const QByteArray said = body().toUtf8();
        (void)!::write(pipe[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buffer, n);
    }
    ::close(pipe[0]);
    ChildEnd end;
    while (::waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
    }
    end.said = QString::fromUtf8(said);
    return end;
}

bool endedNormally(const ChildEnd& end) { return WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0; }

// The records of immutable folders and the folders themselves live on a tmpfs seen only by a
// child in a mount namespace of its own, so that nothing a run leaves, killed at any point, ever
// reaches the machine's own records or folders: the namespace goes with the child. Answers why
// such a child cannot be made here, or empty.
QString enterPrivateRecords() {
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace of its own (needs CAP_SYS_ADMIN): %1").arg(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounts cannot be made private: %1").arg(std::strerror(errno));
    if (::mount("tmpfs", UnwritableFolder::kLeftovers, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        return QStringLiteral("no tmpfs over %1: %2").arg(QLatin1String(UnwritableFolder::kLeftovers), std::strerror(errno));
    return {};
}

int recordCount() { return int(QDir(QString::fromLatin1(UnwritableFolder::kLeftovers)).entryList(QDir::Files).size()); }

}  // namespace

// A test killed while its folder carries the immutable flag, then a run that may not take the flag
// off, then one that may: the folder is named while it keeps the flag, its record stays until the
// flag is off, and at the end `rm -rf` removes it.
TEST(UnwritableFolderTest, AFolderLeftImmutableIsForgottenOnlyOnceItsFlagIsOff) {
    if (::geteuid() != 0) GTEST_SKIP() << "the immutable flag is only the superuser's to set";
    QDir().mkpath(QString::fromLatin1(UnwritableFolder::kLeftovers));
    const ChildEnd world = inChild([]() -> QString {
        if (const QString why = enterPrivateRecords(); !why.isEmpty()) return QStringLiteral("skip: ") + why;
        const QString root = QString::fromLatin1(UnwritableFolder::kLeftovers) + QStringLiteral("/folders");
        const QString killed = root + QStringLiteral("/killed");
        QDir().mkpath(killed);

        // A test that may only set the flag, killed while the folder refuses files.
        const ChildEnd held = inChild([&]() -> QString {
            if (const int error = dropCapabilities({CAP_SYS_ADMIN}); error != 0)
                return QStringLiteral("fail: CAP_SYS_ADMIN could not be dropped: %1").arg(std::strerror(error));
            UnwritableFolder folder(killed);
            if (folder.refusal() != EPERM)
                return QStringLiteral("skip: the immutable flag does not hold here: %1").arg(folder.why());
            ::raise(SIGKILL);
            return QStringLiteral("fail: still alive");
        });
        if (held.said.startsWith(QLatin1String("skip")) || held.said.startsWith(QLatin1String("fail"))) return held.said;
        if (!WIFSIGNALED(held.status)) return QStringLiteral("fail: the first test was not killed: ") + held.said;
        if (!isImmutable(killed) || recordCount() != 1)
            return QStringLiteral("fail: the killed test left no immutable folder with its record");

        // A test that may not take the flag off: it keeps the record and names the folder.
        const ChildEnd unprivileged = inChild([&]() -> QString {
            if (const int error = dropCapabilities({CAP_SYS_ADMIN, CAP_LINUX_IMMUTABLE}); error != 0)
                return QStringLiteral("fail: the capabilities could not be dropped: %1").arg(std::strerror(error));
            UnwritableFolder other(root + QStringLiteral("/other"));
            if (!other.unavailable()) return QStringLiteral("fail: a way was found without the privileges: ") + other.why();
            return other.why();
        });
        if (!endedNormally(unprivileged)) return QStringLiteral("fail: the unprivileged test ended badly");
        if (unprivileged.said.startsWith(QLatin1String("fail"))) return unprivileged.said;
        if (!unprivileged.said.contains(killed))
            return QStringLiteral("fail: the folder kept immutable is not named: ") + unprivileged.said;
        if (!isImmutable(killed)) return QStringLiteral("fail: the flag went without the privilege");
        if (recordCount() != 1) return QStringLiteral("fail: the record of a folder still immutable was forgotten");

        // A test that may: the flag goes, then the record, and the folder can be removed.
        const ChildEnd privileged = inChild([&]() -> QString {
            UnwritableFolder another(root + QStringLiteral("/another"));
            return another.holds() ? QString() : QStringLiteral("fail: ") + another.why();
        });
        if (!endedNormally(privileged) || !privileged.said.isEmpty())
            return QStringLiteral("fail: the privileged test: ") + privileged.said;
        if (isImmutable(killed) || recordCount() != 0)
            return QStringLiteral("fail: the flag or its record stayed after a privileged run");
        const QByteArray remove = "rm -rf '" + QFile::encodeName(killed) + "'";
        if (std::system(remove.constData()) != 0 || QFileInfo::exists(killed))
            return QStringLiteral("fail: rm -rf could not remove ") + killed;
        return {};
    });
    if (world.said.startsWith(QLatin1String("skip: "))) GTEST_SKIP() << world.said.mid(6).toStdString();
    ASSERT_TRUE(endedNormally(world)) << "status " << world.status << ": " << world.said.toStdString();
    EXPECT_TRUE(world.said.isEmpty()) << world.said.toStdString();
}

// The error a new file in `folder` meets now; 0 when one can be made.
int refusalIn(const QString& folder) {
    const QByteArray probe = QFile::encodeName(folder) + "/.thread-probe-" + QByteArray::number(qint64(::gettid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(probe.constData());
    return 0;
}

// A thread of its own that tries, when asked, to make a file in a folder.
class ProbingThread {
public:
    ProbingThread() : thread_([this] { run(); }) {}
    ~ProbingThread() {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    int refusalIn(const QString& folder) {
        std::unique_lock lock(lock_);
        folder_ = folder;
        answer_.reset();
        changed_.notify_all();
        changed_.wait(lock, [&] { return answer_.has_value(); });
        return *answer_;
    }

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [&] { return stopping_ || !folder_.isEmpty(); });
            if (stopping_) return;
            answer_ = ::refusalIn(std::exchange(folder_, QString()));
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    QString folder_;
    std::optional<int> answer_;
    bool stopping_ = false;
    std::thread thread_;
};

// The read-only cover holds for every thread of the program, those started before it among
// them, and ends for every one with the folder, even for a thread started under it that still
// runs.
TEST(UnwritableFolderTest, TheCoverHoldsForEveryThreadAndEndsForEveryOne) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString path = scratch.filePath(QStringLiteral("covered"));
    ProbingThread before;
    std::optional<ProbingThread> during;
    {
        UnwritableFolder folder(path);
        if (folder.unavailable()) GTEST_SKIP() << folder.why().toStdString();
        if (folder.refusal() != EROFS) GTEST_SKIP() << "the folder refuses files by another way than the read-only cover";
        EXPECT_EQ(before.refusalIn(path), EROFS) << "a thread started before the folder";
        during.emplace();
        EXPECT_EQ(during->refusalIn(path), EROFS) << "a thread started while it lives";
    }
    EXPECT_EQ(refusalIn(path), 0) << "the test's thread";
    EXPECT_EQ(before.refusalIn(path), 0) << "a thread started before the folder";
    EXPECT_EQ(during->refusalIn(path), 0) << "a thread started under the cover, still running";
}
