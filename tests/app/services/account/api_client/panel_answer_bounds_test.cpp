// What the panel sends is bounded before it is read or kept: a long answer ends its call while it
// arrives (however it is framed or compressed), and an answer whose texts or channel list pass
// what the studio stores is refused as a whole.
#include "services/account/api_client.h"

#include "panel_test_helpers.h"
#include "services/account/panel_answer.h"
#include "services/store/diagnostics.h"
#include "support/fake_panel_server.h"
#include "support/resident_memory.h"
#include "support/streamed_answer_server.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
// Qt (QDecompressHelper, Qt 6) inflates a compressed answer ahead of its reader, in blocks of
// 256 KiB up to 10 MiB, to count its size: a reply nobody reads holds some 10.9 MB a moment after
// the first bytes of a long gzip answer (Qt 6.4).
constexpr qint64 kQtInflatesAheadBytes = 10 * kMiB + 256 * kKiB;
const QString kInflatesTooFar = QStringLiteral("the compressed answer inflates to more than the 2097152 bytes accepted");

// What one call with a bounded answer may hold at its peak: the client keeps up to the accepted
// bytes and reads the next part into a buffer as long; the network layer reads up to its read
// buffer ahead of the client and, of a compressed answer, Qt inflates up to
// kQtInflatesAheadBytes ahead of it; `serverHolds` is what the test's server keeps to send.
qint64 callMayHold(bool compressed, qint64 serverHolds) {
    return 2 * PanelApiLimits().answerBytes + PanelHttpClient::kMaxReadAheadBytes +
           (compressed ? kQtInflatesAheadBytes : 0) + serverHolds;
}

// How much a call's memory may grow: twice what it may hold, as much again left to the allocator,
// which keeps freed blocks of each thread for later (the network layer has a thread of its own).
qint64 callMayGrow(bool compressed, qint64 serverHolds) { return 2 * callMayHold(compressed, serverHolds); }

bool logHas(const QString& text) {
    for (const QString& line : Diagnostics::instance().lines())
        if (line.contains(text)) return true;
    return false;
}

// A 256 MiB sign-in or channel answer, with its length, without one, or compressed, ends the call
// with its message and a diagnostics line; it is never held: memory stays within what the call
// may hold and the client stops reading right after the bound.
TEST(PanelAnswerBoundsTest, A256MiBAnswerEndsTheCallWithoutBeingHeld) {
    using Framing = StreamedAnswerServer::Framing;
    const QString tooLong = QStringLiteral("the answer is longer than the 2097152 bytes accepted");
    struct Case {
        const char* name;
        Framing framing;
        bool signIn;
        QString failure;
    } cases[] = {
        {"channels with a length", Framing::length, false, tooLong},
        {"channels in chunks without a length", Framing::chunked, false, tooLong},
        {"sign-in in chunks without a length", Framing::chunked, true, tooLong},
        {"channels gzip-compressed", Framing::gzip, false, kInflatesTooFar},
        {"sign-in gzip-compressed", Framing::gzip, true, kInflatesTooFar},
    };
    qtTestApp();
    {
        // Idle: after an ordinary call has set the network layer up.
        FakePanelServer panel;
        panel.setHandler([](const FakeRequest&) { return FakeResponse::json(200, R"({"user":{"id":1}})"); });
        resultOf(PanelApi(panel.base(), QStringLiteral("t")).me());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics::instance().clear();
        StreamedAnswerServer server(c.framing, 256 * kMiB);
        PanelApi api(server.base(), c.signIn ? std::nullopt : std::optional<QString>(QStringLiteral("t")));
        drainEvents();
        const qint64 idle = residentBytes();
        ASSERT_TRUE(resetPeakResident());
        std::optional<ApiException> failure =
            c.signIn ? failureOf<ApiException>(api.login(std::nullopt, QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b")))
                     : failureOf<ApiException>(api.me());
        const qint64 grown = peakResidentBytes() - idle;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QStringLiteral("Request failed: ") + c.failure);
        EXPECT_FALSE(failure->status().has_value());
        EXPECT_TRUE(logHas(QStringLiteral("panel: %1 %2/api/app/%3 failed: %4")
                               .arg(c.signIn ? "POST" : "GET", server.base(), c.signIn ? "login" : "me", c.failure)));
        // Held whole, the answer would be 256 MiB, far past it.
        EXPECT_LE(grown, callMayGrow(c.framing == Framing::gzip, StreamedAnswerServer::kMostQueuedBytes));
        // The client hangs up right after the bound, so the server has handed on only what the
        // client took (the accepted bytes, the read buffer and, of a compressed answer, what Qt
        // inflated ahead: 12.5 MiB at most) and what was on its way then (its queue and the
        // connection's buffers; of a compressed answer, a few of its 4 MiB rounds): 24 MiB at most
        // in 400 runs beside a whole `ctest -j8`. Read to its end, it would be 256 MiB.
        EXPECT_LT(server.bodyBytesSent(), 64 * kMiB);
    }
}

// `bytes` compressed whole as gzip (`gzip`) or as zlib data (the HTTP "deflate" coding).
QByteArray compressed(const QByteArray& bytes, bool gzip) {
    z_stream zip{};
    EXPECT_EQ(deflateInit2(&zip, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&zip, uLong(bytes.size()))), Qt::Uninitialized);
    zip.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    zip.avail_in = uInt(bytes.size());
    zip.next_out = reinterpret_cast<Bytef*>(out.data());
    zip.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zip, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(zip.total_out));
    deflateEnd(&zip);
    return out;
}

// A compressed answer says which way it failed: one that cannot be inflated says so, and one
// that inflates past the bound says that, however little of it came over the wire.
TEST(PanelAnswerBoundsTest, ACompressedAnswerSaysWhetherItCouldNotBeInflatedOrInflatesTooFar) {
    qtTestApp();
    const QByteArray zeros = "{\"token\":\"" + QByteArray(64 * kMiB, '0') + "\"}";
    struct Case {
        const char* name;
        QByteArray coding;
        QByteArray body;
        QString failure;
    } cases[] = {
        {"gzip that is not gzip", "gzip", "{\"token\":\"plain text, not compressed\"}",
         QStringLiteral("the gzip-compressed answer could not be inflated")},
        {"deflate that is not deflate", "deflate", QByteArray(4096, 'x'),
         QStringLiteral("the deflate-compressed answer could not be inflated")},
        {"64 MiB in gzip, sent whole", "gzip", compressed(zeros, true), kInflatesTooFar},
        {"64 MiB in deflate, sent whole", "deflate", compressed(zeros, false), kInflatesTooFar},
    };
    FakePanelServer panel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostics::instance().clear();
        panel.setHandler([&c](const FakeRequest&) {
            FakeResponse r = FakeResponse::json(200, c.body);
            r.headers.append({"Content-Encoding", c.coding});
            return r;
        });
        PanelApi api(panel.base(), QStringLiteral("t"));
        drainEvents();
        const qint64 idle = residentBytes();
        ASSERT_TRUE(resetPeakResident());
        const std::optional<ApiException> failure = failureOf<ApiException>(api.me());
        const qint64 grown = peakResidentBytes() - idle;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message(), QStringLiteral("Request failed: ") + c.failure);
        // Inflated whole, the 64 MiB answers would be past it; the server holds the compressed body.
        EXPECT_LE(grown, callMayGrow(true, c.body.size()));
        EXPECT_TRUE(logHas(QStringLiteral("panel: GET %1/api/app/me failed: %2").arg(panel.base(), c.failure)));
    }
}

// Each text the studio keeps has its bound, and so have the number of channels and the stored
// list; an answer past one is refused as a type error naming it, within them it is read.
TEST(PanelAnswerBoundsTest, AnAnswerPastAStoredBoundIsRefusedAsAWhole) {
    qtTestApp();
    const auto channel = [](qint64 id, const QString& fields) {
        return QStringLiteral(R"({"id":%1%2})").arg(id).arg(fields.isEmpty() ? QString() : QLatin1Char(',') + fields);
    };
    const auto text = [](const char* key, qsizetype chars) {
        return QStringLiteral(R"("%1":"%2")").arg(QLatin1String(key), QString(chars, QLatin1Char('x')));
    };
    const auto answer = [](const QStringList& channels, const QString& user = QStringLiteral(R"({"id":5})")) {
        return QStringLiteral(R"({"user":%1,"channels":[%2]})").arg(user, channels.join(QLatin1Char(','))).toUtf8();
    };
    QStringList many;
    for (int i = 1; i <= 501; ++i) many << channel(i, {});
    // 500 channels of about 2,100 characters each: every one within its bounds, the list not.
    QStringList heavy;
    for (int i = 1; i <= 500; ++i)
        heavy << channel(i, text("logo_url", 2048) + QLatin1Char(',') + text("name", 60));
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QString> refusal;
    } cases[] = {
        {"names at their bound", answer({channel(1, text("name", 256)), channel(2, text("slug", 256))}), std::nullopt},
        {"a 257-character name", answer({channel(1, text("name", 257))}),
         QStringLiteral("a channel's \"name\" in the panel's answer is longer than 256 characters")},
        {"a 1025-character stream key", answer({channel(1, QStringLiteral(R"("target":{"server_url":"rtmp://a/b",%1})").arg(text("stream_key", 1025)))}),
         QStringLiteral("a channel's \"stream_key\" in the panel's answer is longer than 1024 characters")},
        {"a 2049-character watch address", answer({channel(1, text("watch_url", 2049))}),
         QStringLiteral("a channel's \"watch_url\" in the panel's answer is longer than 2048 characters")},
        {"a 129-character role", answer({channel(1, text("role", 129))}),
         QStringLiteral("a channel's \"role\" in the panel's answer is longer than 128 characters")},
        {"a 321-character e-mail address", answer({}, QStringLiteral(R"({"id":5,%1})").arg(text("email", 321))),
         QStringLiteral("the user's \"email\" in the panel's answer is longer than 320 characters")},
        {"501 channels", answer(many), QStringLiteral("the panel's answer lists more than 500 channels")},
        {"a list past 1 MiB", answer(heavy),
         QStringLiteral("the channel list in the panel's answer is longer than 1048576 bytes")},
    };
    FakePanelServer panel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panel.setHandler([&](const FakeRequest&) { return FakeResponse::json(200, c.body); });
        const QFuture<PanelAccount> account = PanelApi(panel.base(), QStringLiteral("t")).me();
        if (!c.refusal) {
            EXPECT_EQ(resultOf(account).channels.size(), 2);
            continue;
        }
        const std::optional<ApiTypeError> failure = failureOf<ApiTypeError>(account);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->description(), *c.refusal);
    }

    panel.setHandler([](const FakeRequest&) {
        return FakeResponse::json(200, R"({"token":")" + QByteArray(8193, 't') + R"(","user":{"id":1}})");
    });
    const std::optional<ApiTypeError> token =
        failureOf<ApiTypeError>(PanelApi(panel.base()).login(std::nullopt, QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("b")));
    ASSERT_TRUE(token);
    EXPECT_EQ(token->description(), QStringLiteral("\"token\" in the panel's answer is longer than 8192 characters"));
}

}  // namespace
