/*
 * Checks that PDF pages become PNG files in a private folder, and that those files live just as
 * long as they should. The tests write small documents, run them through import, which waits for
 * the result and gathers paths, failure and progress, and then look at the disk. Pictures belong
 * to their deck and go when its last pointer does. What happens to the folder when a process ends
 * can't be seen from inside it, so pdfImportChild runs as a second process that prints its page's
 * path, and the parent checks what is left.
 */
#include "services/graphics/presenter/pdf_import.h"

#include "pdf_import_child.h"
#include "presenter_test_support.h"
#include "services/graphics/presenter/pdf_page_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A document with one page per size (in points), each with a black square in its middle.
void writePdf(const QString& path, const QList<QSizeF>& pageSizes) {
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one point, so page sizes and the rectangle below
    // share a unit.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The painter opens the first page as it starts, so that page's size has to be set before; a
    // later size has to be set before its newPage() call. The list must not be empty.
    writer.setPageSize(QPageSize(pageSizes.first(), QPageSize::Point, QString(), QPageSize::ExactMatch));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pageSizes.size(); ++i) {
        const QSizeF size = pageSizes[i];
        if (i > 0) {
            writer.setPageSize(QPageSize(size, QPageSize::Point, QString(), QPageSize::ExactMatch));
            writer.newPage();
        }
        // The rectangle covers 0.4 to 0.6 of each side, so the middle pixel is black and the
        // corners stay blank, which the picture checks rely on.
        painter.fillRect(QRectF(size.width() * 0.4, size.height() * 0.4, size.width() * 0.2, size.height() * 0.2), Qt::black);
    }
}

// A well-formed document whose page tree holds no page.
QByteArray emptyPdf() {
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    offsets.append(int(pdf.size()));
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.append(int(pdf.size()));
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const int xref = int(pdf.size());
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes, hence the ten-digit padding and the space
    // before the newline. The first object starts after the 9 bytes of the header line, so its
    // entry begins 0000000009.
    for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// lstat looks at a link itself, not at its target. The mask drops the file type bits and leaves
// the permissions. EXPECT is used because ASSERT can't return from a function that gives a value.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

struct Imported {
    PdfDeckPtr deck;
    QStringList files;
    QString failure;
    QList<std::pair<int, int>> progress;
    bool progressOnUiThread = true;
};

Imported import(const QString& path) {
    Imported result;
    // The callback writes into result by reference, so the import has to be finished before this
    // function returns.
    const QFuture<PdfDeckPtr> future = PdfImport::pages(path, [&result](int done, int total) {
        result.progress.append({done, total});
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) result.progressOnUiThread = false;
    });
    EXPECT_TRUE(waitFor(future, 120000));
    result.failure = failureOf(future);
    // result() on a failed future would throw the failure again, so it is read only after a
    // success.
    if (result.failure.isEmpty()) {
        result.deck = future.result();
        result.files = result.deck->pictures();
    }
    return result;
}

TEST(PdfImportTest, PictureSizes) {
    struct Case {
        QSizeF page;
        QSize picture;
    };
    // The long side aims at 1920: 595x842 is scaled by 1920/842, and 595 becomes 1357. Small pages
    // grow at most three times, so 200x100 gives 600x300. Very large pages stop at 3840, and a
    // side that would round to nothing is held at 1. Sizes that are zero, negative or not finite
    // give an invalid QSize.
    const Case cases[] = {
        {{720, 405}, {1920, 1080}},  {{595, 842}, {1357, 1920}}, {{200, 100}, {600, 300}},
        {{640, 640}, {1920, 1920}},  {{3840, 100}, {1920, 50}},  {{7680, 4320}, {3840, 2160}},
        {{14400, 200}, {3840, 53}},  {{1, 14400}, {1, 3840}},    {{0, 100}, {}},
        {{-5, 100}, {}},             {{qQNaN(), 100}, {}},       {{qInf(), 100}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PdfImport::pictureSize(c.page), c.picture) << c.page.width() << "x" << c.page.height();
}

TEST(PdfImportTest, EveryPageBecomesAPictureOnWhiteInAPrivateFolder) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("slides.pdf");
    writePdf(pdf, {{720, 405}, {595, 842}, {200, 100}, {14400, 200}});
    const Imported first = import(pdf);
    ASSERT_EQ(first.failure, "");
    ASSERT_EQ(first.files.size(), 4);
    EXPECT_EQ(first.progress, (QList<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_TRUE(first.progressOnUiThread);

    const QList<QSize> sizes = {{1920, 1080}, {1357, 1920}, {600, 300}, {3840, 53}};
    const QRegularExpression name("^presenter-pdf-(\\d+)-(\\d+)\\.png$");
    QString stamp;
    for (qsizetype i = 0; i < first.files.size(); ++i) {
        const QFileInfo file(first.files[i]);
        const QRegularExpressionMatch match = name.match(file.fileName());
        ASSERT_TRUE(match.hasMatch()) << file.fileName().toStdString();
        // The first file sets the stamp and the others must carry the same one, since they come
        // from one import.
        if (stamp.isEmpty()) stamp = match.captured(1);
        EXPECT_EQ(match.captured(1), stamp);
        EXPECT_EQ(match.captured(2).toInt(), i + 1);
        EXPECT_EQ(modeOf(file.filePath()), 0600u);
        const QImage picture(file.filePath(), "PNG");
        EXPECT_EQ(picture.size(), sizes[i]) << i;
        // The document paints no background, so the white has to come from the import. qRgb is
        // opaque, so a transparent corner would fail too.
        EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255)) << i;
        EXPECT_EQ(qGray(picture.pixel(picture.width() / 2, picture.height() / 2)), 0) << i;
    }
    const QString folder = QFileInfo(first.files.first()).absolutePath();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(folder, pdf_page_folder::path());
    EXPECT_TRUE(folder.startsWith(QDir::tempPath()));

    // A later import of the same document gets new files and leaves the pictures of a deck still
    // held alone; a deck let go takes its pictures with it.
    Imported second = import(pdf);
    ASSERT_EQ(second.files.size(), 4);
    for (const QString& file : first.files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    for (const QString& file : second.files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_NE(second.files.first(), first.files.first());
    const QStringList firstFiles = first.files;
    // This second pointer to the deck must keep the files when the other one is reset below. They
    // go when this one is reset as well.
    PdfDeckPtr held = first.deck;
    Imported dropped = std::move(const_cast<Imported&>(first));
    dropped.deck.reset();
    for (const QString& file : firstFiles) EXPECT_TRUE(QFile::exists(file)) << "still held: " << file.toStdString();
    held.reset();
    for (const QString& file : firstFiles) EXPECT_FALSE(QFile::exists(file)) << file.toStdString();

    // Failures and empty documents leave the pictures shown so far alone.
    QFile empty(dir.filePath("empty.pdf"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(emptyPdf());
    empty.close();
    // A document without pages is a success with no files and no progress calls, not a failure.
    const Imported none = import(empty.fileName());
    EXPECT_EQ(none.failure, "");
    EXPECT_TRUE(none.files.isEmpty());
    EXPECT_TRUE(none.progress.isEmpty());
    for (const QString& file : second.files) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

TEST(PdfImportTest, UnreadableDocumentsFailBeforeAnyPage) {
    QTemporaryDir dir;
    QFile text(dir.filePath("notes.pdf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are not the pages you are looking for.\n");
    text.close();
    // The folder is compared with this listing rather than expected to be empty, so files already
    // there do not matter and a leftover from a failed import shows.
    const QStringList before = QDir(pdf_page_folder::path()).entryList(QDir::Files);
    const std::pair<QString, const char*> cases[] = {
        {text.fileName(), "the file is not a PDF document"},
        {dir.filePath("missing.pdf"), "the file cannot be found or read"},
    };
    for (const auto& [path, failure] : cases) {
        const Imported result = import(path);
        EXPECT_EQ(result.failure, failure) << path.toStdString();
        EXPECT_TRUE(result.progress.isEmpty());
        EXPECT_EQ(QDir(pdf_page_folder::path()).entryList(QDir::Files), before);
    }
}

TEST(PdfPageFolderTest, FilesAreMadeAfreshNeverOverAFileOrThroughALink) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.txt");
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    const QString link = dir.filePath("link.png");
    ASSERT_TRUE(QFile::link(target, link));

    // An existing file, a link to one and a path without its folder must each be refused with a
    // ContentError.
    for (const QString& path : {target, link, dir.filePath("no/such/folder/page.png")}) {
        try {
            pdf_page_folder::writeNewFile(path, "PNG bytes");
            ADD_FAILURE() << "wrote " << path.toStdString();
        } catch (const ContentError& error) {
            EXPECT_TRUE(error.message().startsWith("a page picture cannot be written")) << error.message().toStdString();
        }
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");

    const QString fresh = dir.filePath("fresh.png");
    pdf_page_folder::writeNewFile(fresh, "PNG bytes");
    EXPECT_EQ(modeOf(fresh), 0600u);
    // The second path has no file behind it, and the call has to cope with that.
    pdf_page_folder::removeFiles({fresh, dir.filePath("already-gone.png")});
    EXPECT_FALSE(QFile::exists(fresh));
}

}  // namespace

int pdfImportChild() {
    QTemporaryDir dir;
    writePdf(dir.filePath("one.pdf"), {{200, 100}});
    const Imported result = import(dir.filePath("one.pdf"));
    if (result.files.size() != 1) {
        std::fprintf(stderr, "the import gave %d pages: %s\n", int(result.files.size()), qPrintable(result.failure));
        return 1;
    }
    std::printf("PAGE=%s\n", qPrintable(result.files.first()));
    // Output to a pipe is buffered. Without the flush a waiting child would keep the line back
    // while its parent waits for it, and _Exit below need not write it out.
    std::fflush(stdout);
    const QByteArray end = qgetenv("FENNIX_CHILD_END");
    // _Exit runs no destructors and no exit handlers, so the deck in result does not remove its
    // picture.
    if (end == "crash") std::_Exit(0);
    if (end == "wait")
        while (std::getchar() != EOF) {
        }
    return 0;
}

namespace {

void startChild(QProcess& child) {
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kPdfImportChildMode)});
}

QString childPage(QProcess& child) {
    // Output can arrive in pieces, so it is collected, and the newline in the pattern keeps a
    // half-received path from being taken as whole. An empty result means that the child ended or
    // stayed silent too long.
    const QRegularExpression line("PAGE=(\\S+)\n");
    QByteArray out;
    while (child.waitForReadyRead(120000)) {
        out += child.readAllStandardOutput();
        const QRegularExpressionMatch page = line.match(QString::fromLocal8Bit(out));
        if (page.hasMatch()) return page.captured(1);
    }
    return QString();
}

// Folders left by a process that ended without removing them go; the folder of a running process
// stays.
TEST(PdfPageFolderTest, FoldersLeftBehindGoAndFoldersInUseStay) {
    QTemporaryDir temp;
    const auto start = [&](QProcess& child, const char* end) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A temporary folder of their own keeps the two children's page folders apart from others,
        // so the count of removed folders below can be exact.
        environment.insert("TMPDIR", temp.path());
        environment.insert("FENNIX_CHILD_END", end);
        child.setProcessEnvironment(environment);
        startChild(child);
    };
    QProcess crashed;
    start(crashed, "crash");
    const QString leftPage = childPage(crashed);
    ASSERT_TRUE(crashed.waitForFinished(120000));
    ASSERT_FALSE(leftPage.isEmpty());
    ASSERT_TRUE(QFile::exists(leftPage)) << "a crash leaves its folder";

    QProcess running;
    start(running, "wait");
    const QString heldPage = childPage(running);
    ASSERT_FALSE(heldPage.isEmpty());

    // Both children have left a folder here, and 1 means that just the crashed one's went. The
    // sweep has to run while the second child still waits, or its folder would not be in use.
    EXPECT_EQ(pdf_page_folder::removeLeftFolders(temp.path(), 0), 1);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(leftPage).absolutePath()));
    EXPECT_TRUE(QFile::exists(heldPage));

    // The child sees the end of its input, leaves its getchar loop and returns normally.
    running.closeWriteChannel();
    ASSERT_TRUE(running.waitForFinished(120000));
    EXPECT_FALSE(QFile::exists(heldPage)) << "a process that ends removes its own";
}

TEST(PdfPageFolderTest, ThePicturesGoWhenTheProcessEnds) {
    QProcess child;
    startChild(child);
    // Nothing here asks for "crash" or "wait", so the child returns on its own. QProcess keeps its
    // output, which can be read after the end.
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QRegularExpressionMatch page = QRegularExpression("PAGE=(\\S+)").match(QString::fromLocal8Bit(child.readAllStandardOutput()));
    ASSERT_TRUE(page.hasMatch());
    const QFileInfo picture(page.captured(1));
    EXPECT_TRUE(picture.fileName().startsWith("presenter-pdf-"));
    EXPECT_FALSE(picture.exists());
    EXPECT_FALSE(QFileInfo::exists(picture.absolutePath()));
}

}  // namespace
