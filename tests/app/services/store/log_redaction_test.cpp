#include "services/store/log_redaction.h"

#include <gtest/gtest.h>

namespace {

TEST(LogRedactionTest, CredentialsAreMaskedAndTheRestKept) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"rtmp://a.rtmp.youtube.com/live2/abcd-1234", "rtmp://a.rtmp.youtube.com/live2/***"},
        {"connect rtmps://live-api-s.facebook.com:443/rtmp/FB-123?s_bl=1&a=b ok",
         "connect rtmps://live-api-s.facebook.com:443/rtmp/*** ok"},
        {"rtmp://live.twitch.tv/app", "rtmp://live.twitch.tv/app"},
        {"rtmp: connected to ingest:1935", "rtmp: connected to ingest:1935"},
        {"GET https://panel.example/api?token=abc.def&page=2", "GET https://panel.example/api?token=***&page=2"},
        {"https://user:hunter2@host/path", "https://user:***@host/path"},
        {R"({"server_url":"rtmp://x/app","stream_key":"live_999"})", R"({"server_url":"rtmp://x/app","stream_key":"***"})"},
        {"Authorization: Bearer eyJhbGciOi.xyz", "Authorization: Bearer ***"},
        {"stream key: live_999", "stream key: ***"},
        {"engine: stream key missing", "engine: stream key missing"},
        {"monkey=banana", "monkey=banana"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogRedaction::redact(c.in).toStdString(), c.out) << c.in;
}

TEST(LogRedactionTest, RegisteredSecretsAreMaskedAnywhere) {
    EXPECT_EQ(LogRedaction::redact("peer said xyz-secret-9 twice: xyz-secret-9", {"xyz-secret-9"}),
              "peer said *** twice: ***");
    // Very short secrets would mask ordinary words; they are left to the patterns.
    EXPECT_EQ(LogRedaction::redact("a b c", {"b"}), "a b c");
}

}  // namespace
