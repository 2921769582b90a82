// Loads libhollin.so by absolute path and drives the lifecycle, log and packet-queue exports
// through dlsym only, as the application does.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

// Opens the library once for the suite and shares the handle between tests, so the core's state
// inside it carries over from one test to the next. A test that calls qmx_init therefore has to
// end with a shutdown.
class HollinLibrary : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* path = std::getenv("HOLLIN_LIBRARY");
        ASSERT_NE(path, nullptr) << "HOLLIN_LIBRARY is not set";
        ASSERT_EQ(path[0], '/') << "not an absolute path: " << path;
        // RTLD_NOW resolves undefined functions at load, so a missing one fails here with the text
        // of dlerror and not at some later call. RTLD_LOCAL keeps the symbols out of the global
        // scope.
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }

    // Reports a missing export without ending the test, because a fatal assertion cannot be used
    // in a function that returns a value. The caller gets null and must check for failures before
    // calling it.
    template <typename Fn>
    Fn bind(const char* name) {
        void* symbol = dlsym(handle_, name);
        EXPECT_NE(symbol, nullptr) << name << " is not exported";
        return reinterpret_cast<Fn>(symbol);
    }

    static void* handle_;
};

void* HollinLibrary::handle_ = nullptr;

std::vector<std::string> drain(int (*logPop)(char*, int)) {
    std::vector<std::string> lines;
    char buffer[256] = {};
    while (logPop(buffer, sizeof buffer) == 1) {
        lines.emplace_back(buffer);
    }
    return lines;
}

TEST_F(HollinLibrary, ExportsOfLifecycleLogAndQueueWork) {
    auto version = bind<const char* (*)()>("qmx_version");
    auto init = bind<int (*)(int, int, int, int, int)>("qmx_init");
    auto shutdown = bind<void (*)()>("qmx_shutdown");
    auto logPop = bind<int (*)(char*, int)>("qmx_log_pop");
    auto push = bind<void (*)(int, int, int64_t, int64_t, const void*, int)>("qmx_pkt_push");
    auto peek = bind<int (*)(int*, int*, int64_t*, int64_t*, int*)>("qmx_pkt_peek");
    auto read = bind<int (*)(uint8_t*, int)>("qmx_pkt_read");
    auto count = bind<int (*)()>("qmx_pkt_count");
    auto bytes = bind<int (*)()>("qmx_pkt_bytes");
    auto clear = bind<void (*)()>("qmx_pkt_clear");
    auto setFormat = bind<void (*)(int)>("qmx_pkt_set_video_format");
    auto format = bind<int (*)()>("qmx_pkt_video_format");
    // Stops before a null pointer from bind could be called.
    ASSERT_FALSE(HasFailure());

    // Before qmx_init: the version is there, the queue refuses.
    EXPECT_STREQ(version(), "1.0.0");
    push(0, 1, 1, 1, "abc", 3);
    EXPECT_EQ(peek(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(read(nullptr, 0), -1);

    const int result = init(48000, 2, 1280, 720, 30);
    // Whether audio and video start depends on the machine, so each documented outcome is
    // accepted. The log and queue checks below hold for all three.
    EXPECT_TRUE(result == 0 || result == -1 || result == -2) << result;
    const std::vector<std::string> lines = drain(logPop);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "core 1.0.0 starting");

    clear();
    push(0, 1, 100, 90, "abcd", 4);
    push(1, 1, 110, 110, "xy", 2);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(bytes(), 6);
    int kind = -1, flags = -1, size = -1;
    int64_t pts = -1, dts = -1;
    ASSERT_EQ(peek(&kind, &flags, &pts, &dts, &size), 1);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(pts, 100);
    EXPECT_EQ(dts, 90);
    EXPECT_EQ(size, 4);
    uint8_t payload[8] = {};
    // The short read must leave the packet at the head, or the next read could not return the same
    // four bytes.
    EXPECT_EQ(read(payload, 3), -2);
    EXPECT_EQ(read(payload, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(payload), 4), "abcd");
    setFormat(7);
    EXPECT_EQ(format(), 1);

    shutdown();
    // The two-byte packet "xy" was still queued at shutdown, so a count of 0 shows that it was
    // dropped.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(format(), 0);
    EXPECT_EQ(read(payload, 8), -1);

    // A second life after shutdown.
    const int again = init(48000, 2, 1280, 720, 30);
    EXPECT_TRUE(again == 0 || again == -1 || again == -2) << again;
    // Lines logged since the first drain may come before the new start line, so the whole log is
    // searched and not just its front.
    bool started = false;
    for (const std::string& line : drain(logPop)) {
        started = started || line == "core 1.0.0 starting";
    }
    EXPECT_TRUE(started);
    shutdown();
}

}  // namespace

namespace {

// Every export the public header declares, read from the header itself.
std::vector<std::string> declaredExports() {
    const char* root = std::getenv("FENNIX_SOURCE_DIR");
    // A header that cannot be opened gives empty text and so no names; the count check in the test
    // below catches that.
    std::ifstream header(std::string(root ? root : ".") + "/hollin/include/hollin.h");
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    // Excluding ';' and '(' keeps a match inside one declaration and before its parameter list.
    // "QMX_API int qmx_pkt_count(" yields qmx_pkt_count.
    const std::regex declaration(R"(QMX_API[^;(]*\b(qmx_\w+)\s*\()");
    std::vector<std::string> names;
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

TEST_F(HollinLibrary, ExportsEveryFunctionTheHeaderDeclares) {
    const std::vector<std::string> names = declaredExports();
    // Without the exact count, a header that was not found or a declaration the pattern missed
    // would let the loop pass unnoticed. The number has to change whenever an export is added or
    // removed.
    ASSERT_EQ(names.size(), 164u);
    for (const std::string& name : names) EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
}

}  // namespace
