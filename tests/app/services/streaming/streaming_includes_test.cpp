// The broadcast pipeline stands on its own: besides its own units it uses only the native core's
// bindings and the words every file writer shares, never the stores, the engine or the screens
// (which are built on it, not under it).
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(StreamingIncludes, NothingAboveThePipelineIsIncluded)
{
    const QString source = QString::fromLocal8Bit(qgetenv("FENNIX_SOURCE_DIR"));
    ASSERT_FALSE(source.isEmpty()) << "FENNIX_SOURCE_DIR is not set";
    const QDir folder(source + "/app/services/streaming");
    const QStringList files = folder.entryList({"*.h", "*.cpp"}, QDir::Files);
    ASSERT_FALSE(files.isEmpty()) << folder.path().toStdString();
    const QStringList allowed{"services/streaming/", "hollin_bindings/", "services/files/"};
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                     QRegularExpression::MultilineOption);
    QStringList outside;
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = include.globalMatch(text); it.hasNext();) {
            const QString included = it.next().captured(1);
            if (!std::any_of(allowed.begin(), allowed.end(), [&](const QString& prefix) { return included.startsWith(prefix); }))
                outside << name + ": " + included;
        }
    }
    EXPECT_TRUE(outside.isEmpty()) << outside.join('\n').toStdString();
}

}  // namespace
