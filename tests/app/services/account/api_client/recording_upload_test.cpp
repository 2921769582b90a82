/*
 * Uploads real temporary files through PanelApi to a fake panel and checks the conversation: an
 * init request that learns how many bytes the panel already holds, chunks sent from that offset,
 * and a finalize request that returns the asset id. makeFile keeps the file's bytes in the
 * fixture, and the handler set by serve compares each arriving chunk with them, so a test makes
 * its file before it starts the upload. The tests then vary the panel's byte counts and failures
 * to see where the client resumes, stops or gives up.
 */
#include "services/account/api_client.h"
#include "services/account/upload_fingerprint.h"

#include "panel_test_helpers.h"
#include "support/fake_panel_server.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

class RecordingUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(panel.listening());
        ASSERT_TRUE(dir.isValid());
    }

    // A file whose byte i is i * 7 mod 251, so any misplaced chunk shows.
    QString makeFile(qint64 sizeBytes, const QString& name = QStringLiteral("Culte \u2013 No\u00EBl.mp4")) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray data(sizeBytes, '\0');
        for (qint64 i = 0; i < sizeBytes; ++i) data[i] = char((i * 7) % 251);
        file.write(data);
        file.close();
        // Replaced by each new file, so serve can check only uploads of the file made last.
        content = data;
        return path;
    }

    // Answers init with `initReceived`, chunks with what `chunkAnswer` gives, finalize with an id.
    void serve(std::optional<qint64> initReceived, std::function<FakeResponse(const FakeRequest&)> chunkAnswer) {
        panel.setHandler([this, initReceived, chunkAnswer](const FakeRequest& r) {
            // Without a count the answer is an empty object, which the client takes as nothing
            // received yet.
            if (r.path.endsWith("/upload/init"))
                return FakeResponse::json(200, initReceived ? R"({"received":)" + QByteArray::number(*initReceived) + "}" : "{}");
            if (r.path.endsWith("/upload/chunk")) {
                // The offset the client claims selects the part of the file to compare with, so a
                // wrong offset and wrong bytes both show here.
                const qint64 offset = r.header("X-Upload-Offset").toLongLong();
                EXPECT_EQ(r.body, content.mid(offset, r.body.size())) << "chunk at " << offset;
                return chunkAnswer(r);
            }
            return FakeResponse::json(200, R"({"asset_id":321})");
        });
    }

    QList<FakeRequest> chunks() const {
        QList<FakeRequest> out;
        for (const FakeRequest& r : panel.requests())
            if (r.path.endsWith("/upload/chunk")) out.append(r);
        return out;
    }

    PanelApi api() { return PanelApi(panel.base() + "/", QStringLiteral("tok"), limits); }

    QCoreApplication& app = qtTestApp();  // before any QObject of the fixture
    FakePanelServer panel;
    PanelApiLimits limits;
    QTemporaryDir dir;
    QByteArray content;
    QList<double> progress;
    // Appends to a plain list with no lock; tests that do not look at progress leave the callback
    // out.
    std::function<void(double)> onProgress = [this](double f) { progress.append(f); };
};

TEST_F(RecordingUploadTest, TwentyMebibytesGoAsThreeChunksAtExactOffsets) {
    const QString path = makeFile(20 * kMiB);
    // These answers carry no count, so the client has to move on by the length of the chunk it
    // sent.
    serve(0, [](const FakeRequest&) { return FakeResponse::json(200, "{}"); });

    EXPECT_EQ(resultOf(api().uploadRecording(12, path, onProgress)), 321);

    const QList<FakeRequest> sent = chunks();
    ASSERT_EQ(sent.size(), 3);
    const QList<QByteArray> offsets = {"0", "8388608", "16777216"};
    // 20 MiB is 20971520 bytes: two full chunks of 8388608 bytes reach offset 16777216, and the
    // last chunk carries the remaining 4 MiB.
    const QList<qint64> sizes = {8 * kMiB, 8 * kMiB, 4 * kMiB};
    const QFileInfo info(path);
    // Built from the same name, size and modification time that the client reads from the file, so
    // the file must not be touched between the upload and this line.
    const QString fingerprint = uploadFingerprint(
        uploadFingerprintSource(info.fileName(), info.size(), info.lastModified().toMSecsSinceEpoch()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].path, QByteArray("/api/app/channels/12/upload/chunk"));
        EXPECT_EQ(sent[i].header("X-Upload-Offset"), offsets[i]);
        EXPECT_EQ(sent[i].body.size(), sizes[i]);
        EXPECT_EQ(sent[i].header("X-Upload-Fingerprint"), fingerprint.toLatin1());
        EXPECT_EQ(sent[i].header("Content-Type"), "application/octet-stream");
        // Accept, Authorization, User-Agent, then the upload's own headers.
        const QList<int> order = {sent[i].headerIndex("Accept"), sent[i].headerIndex("Authorization"),
                                  sent[i].headerIndex("User-Agent"), sent[i].headerIndex("Content-Type"),
                                  sent[i].headerIndex("X-Upload-Fingerprint"), sent[i].headerIndex("X-Upload-Offset")};
        for (int k = 1; k < order.size(); ++k) EXPECT_LT(order[k - 1], order[k]) << "header " << k;
    }
    // One report after each answered chunk: 8 of 20 MiB is 0.4, 16 of 20 is 0.8, and the end is
    // exactly 1.
    EXPECT_EQ(progress, (QList<double>{0.4, 0.8, 1.0}));

    const FakeRequest& init = panel.requests().first();
    EXPECT_EQ(init.path, QByteArray("/api/app/channels/12/upload/init"));
    EXPECT_EQ(init.body, R"({"fingerprint":")" + fingerprint.toLatin1() + R"(","name":")" + info.fileName().toUtf8() +
                             R"(","size":20971520})");
    const FakeRequest& finalize = panel.requests().last();
    EXPECT_EQ(finalize.path, QByteArray("/api/app/channels/12/upload/finalize"));
    EXPECT_EQ(finalize.body, R"({"fingerprint":")" + fingerprint.toLatin1() + R"(","name":")" + info.fileName().toUtf8() +
                                 R"(","size":20971520,"folder":"/recordings"})");
    EXPECT_EQ(finalize.header("Content-Type"), "application/json");
}

// Init reports 200 bytes, so the first chunk holds bytes 200 to 2999, which is 2800 bytes. The 409
// then moves the position to 1000, and the second chunk carries the last 2000. A 409 with a count
// is thus a correction and not a failure, and it reports progress too, here one third.
TEST_F(RecordingUploadTest, ResumesAfter409AndFromInitCount) {
    const QString path = makeFile(3000);
    int answered = 0;
    serve(200, [&](const FakeRequest&) {
        // The panel lost part of the first chunk: it holds 1000 bytes.
        return ++answered == 1 ? FakeResponse::json(409, R"({"received":1000})") : FakeResponse::json(200, R"({"received":3000})");
    });
    EXPECT_EQ(resultOf(api().uploadRecording(1, path, onProgress)), 321);
    const QList<FakeRequest> sent = chunks();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("X-Upload-Offset"), "200");
    EXPECT_EQ(sent[0].body.size(), 2800);
    EXPECT_EQ(sent[1].header("X-Upload-Offset"), "1000");
    EXPECT_EQ(sent[1].body.size(), 2000);
    ASSERT_EQ(progress.size(), 2);
    EXPECT_DOUBLE_EQ(progress[0], 1000.0 / 3000.0);
    EXPECT_DOUBLE_EQ(progress[1], 1.0);
}

TEST_F(RecordingUploadTest, NothingLeftToSendFinalizesAtOnce) {
    // An empty file has nothing to send even when init gives no count, and for 5000 bytes the
    // panel claims 5010. Both must go straight from init to finalize, two requests in all, with no
    // progress reported.
    for (const qint64 size : {qint64(0), qint64(5000)}) {
        panel.clearRequests();
        progress.clear();
        const QString path = makeFile(size, QStringLiteral("f%1.mp4").arg(size));
        serve(size == 0 ? std::nullopt : std::optional<qint64>(size + 10),  // at or beyond the size
              [](const FakeRequest&) { return FakeResponse::json(200, "{}"); });
        EXPECT_EQ(resultOf(api().uploadRecording(1, path, onProgress)), 321);
        EXPECT_TRUE(chunks().isEmpty());
        EXPECT_TRUE(progress.isEmpty());
        ASSERT_EQ(panel.requests().size(), 2);
        EXPECT_TRUE(panel.requests().last().path.endsWith("/upload/finalize"));
    }
}

TEST_F(RecordingUploadTest, AssetIdIsZeroWhenNamedNone) {
    const QString path = makeFile(10);
    // The same empty object answers init, chunk and finalize; a finalize answer without an id
    // yields 0 and not an error.
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, "{}"); });
    EXPECT_EQ(resultOf(api().uploadRecording(1, path)), 0);
}

TEST_F(RecordingUploadTest, Refused409WithoutJsonFails) {
    const QString path = makeFile(100);
    // A 409 is useful only for its byte count. This one has no JSON to read it from, so it ends
    // the upload like other refused requests.
    serve(0, [](const FakeRequest&) { return FakeResponse::html(409, "<html>conflict</html>"); });
    const std::optional<ApiException> e = failureOf<ApiException>(api().uploadRecording(1, path, onProgress));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Request failed (409)");
    EXPECT_EQ(e->status(), 409);
    EXPECT_TRUE(progress.isEmpty());
}

// The panel keeps answering that it holds nothing, so the client would send the same chunk
// forever. It gives up after maxStalledChunks attempts, without a status because the requests
// themselves succeeded, and never finalizes.
TEST_F(RecordingUploadTest, ACountThatDoesNotMoveForwardEndsTheUpload) {
    const QString path = makeFile(4000);
    serve(0, [](const FakeRequest&) { return FakeResponse::json(200, R"({"received":0})"); });
    const std::optional<ApiException> e = failureOf<ApiException>(api().uploadRecording(1, path));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status(), std::nullopt);
    EXPECT_EQ(chunks().size(), limits.maxStalledChunks);
    EXPECT_FALSE(panel.requests().last().path.endsWith("/upload/finalize"));
}

TEST_F(RecordingUploadTest, ACountBeyondTheSizeIsClamped) {
    const QString path = makeFile(4000);
    // Taken as it stands, this count would put progress near 25000; limited to the file's 4000
    // bytes it gives exactly 1 and the upload finishes.
    serve(0, [](const FakeRequest&) { return FakeResponse::json(200, R"({"received":99999999})"); });
    EXPECT_EQ(resultOf(api().uploadRecording(1, path, onProgress)), 321);
    EXPECT_EQ(progress, (QList<double>{1.0}));
}

// While a chunk is being sent, a dropped connection or a timeout comes out as HttpClientError, not
// translated into ApiException as it is for calls such as me().
TEST_F(RecordingUploadTest, ChunkTransportFailuresAreTheClientsOwn) {
    const QString path = makeFile(100);
    serve(0, [](const FakeRequest&) { return FakeResponse::closeConnection(); });
    EXPECT_TRUE(failureOf<HttpClientError>(api().uploadRecording(1, path)));

    // Takes effect because the next api() call builds a new client from the changed limits.
    limits.chunkTimeoutMs = 300;
    serve(0, [](const FakeRequest&) { return FakeResponse::silent(); });
    EXPECT_TRUE(failureOf<HttpClientError>(api().uploadRecording(1, path)));
}

TEST_F(RecordingUploadTest, AnswerFailuresOfTheSteps) {
    const QString path = makeFile(100);
    panel.setHandler([](const FakeRequest&) { return FakeResponse::json(401, "{}"); });
    const std::optional<ApiException> e = failureOf<ApiException>(api().uploadRecording(1, path));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message(), "Your session has expired. Please sign in again.");
    // The 401 to init ends the upload at once, with neither a chunk nor a finalize request after
    // it.
    EXPECT_EQ(panel.requests().size(), 1);

    // Init succeeds here; it is the chunk's answer that has text where the count belongs.
    serve(0, [](const FakeRequest&) { return FakeResponse::json(200, R"({"received":"half"})"); });
    EXPECT_TRUE(failureOf<ApiTypeError>(api().uploadRecording(1, path)));

    // A file that does not exist is reported through the future as ApiException, like a refusal by
    // the panel.
    EXPECT_TRUE(failureOf<ApiException>(api().uploadRecording(1, dir.filePath("missing.mp4"))));
}

}  // namespace
