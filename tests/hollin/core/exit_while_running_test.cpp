// The application never shuts the core down: the process simply ends while the core's threads
// (compositor, encoder, players, captures) still run. Ending that way must be clean.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

template <typename Fn>
Fn bind(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// In a child: start the core, put a picture on the programme, let it run, then exit without
// qmx_shutdown. Answers the child's wait status.
int runChildAndExit(int runMs) {
    const pid_t pid = fork();
    if (pid == 0) {
        void* library = dlopen(std::getenv("HOLLIN_LIBRARY"), RTLD_NOW | RTLD_LOCAL);
        if (!library) _exit(90);
        auto init = bind<int (*)(int, int, int, int, int)>(library, "qmx_init");
        auto sourceCreate = bind<int (*)(int, const char*)>(library, "qmx_source_create");
        auto pushRgba = bind<int (*)(int, const uint8_t*, int, int, int, int, int64_t)>(library, "qmx_source_push_rgba");
        auto sceneCreate = bind<int (*)(const char*)>(library, "qmx_scene_create");
        auto addLayer = bind<int (*)(int, int, float, float, float, float, float, int)>(library, "qmx_scene_add_layer");
        auto programSet = bind<int (*)(int, int, int)>(library, "qmx_program_set");
        auto pktPush = bind<void (*)(int, int, int64_t, int64_t, const void*, int)>(library, "qmx_pkt_push");
        if (!init || !sourceCreate || !pushRgba || !sceneCreate || !addLayer || !programSet || !pktPush) _exit(91);
        init(48000, 2, 640, 360, 60);
        const int source = sourceCreate(3, "picture");
        std::vector<uint8_t> px(64 * 36 * 4, 200);
        pushRgba(source, px.data(), 64, 36, 0, 0, 0);
        const int scene = sceneCreate("scene");
        addLayer(scene, source, 0, 0, 1, 1, 1, 0);
        programSet(scene, 0, 0);
        const uint8_t payload[16] = {};
        for (int i = 0; i < 100; ++i) pktPush(0, 0, i, i, payload, sizeof payload);
        usleep(runMs * 1000);
        std::exit(0);  // static destructors run while the core's threads are still working
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(CoreExit, EndingTheProcessWhileTheCoreRunsIsClean) {
    ASSERT_NE(std::getenv("HOLLIN_LIBRARY"), nullptr);
    for (int run = 0; run < 8; ++run) {
        const int status = runChildAndExit(20 + run * 10);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    }
}

}  // namespace
