// Going live on loopback with the real core, worker and nginx:
//  - GoLiveToPublish: from goLive to nginx accepting the publish of the main destination
//    (the RTMP client's "publishing to" line), encoder start included. Goal: at most 500 ms.
//  - LiveCpu: the whole process's CPU while live at 720p30, 2500 kbps, one destination and
//    a recording, over 10 s; reported as cores used. Goal: at most 0.6 core with libx264.
// Run through both wrappers (scripts/run-benchmarks.sh does):
//   scripts/with-pulse.sh scripts/with-nginx-rtmp.sh build/bench/bench_golive

#include "golive_rig.h"

#include "services/store/settings.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<GoLiveRig> makeRig(benchmark::State& state) {
    auto rig = std::make_unique<GoLiveRig>();
    rig->application = QStringLiteral("bench");
    rig->withExtraDestination = false;
    QString error;
    if (!rig->setUp(&error, 1280, 720, 2500)) {
        state.SkipWithError(error.toStdString().c_str());
        return nullptr;
    }
    return rig;
}

bool endAndSettle(GoLiveRig& rig) {
    rig.control->endBroadcast();
    rig.clock.advance(BroadcastControl::kEncoderStopDelayMs);
    return GoLiveRig::waitUntil([&] { return !rig.control->status().encoderRunning && !rig.control->status().recording; }, 10000);
}

void GoLiveToPublish(benchmark::State& state) {
    std::unique_ptr<GoLiveRig> rig = makeRig(state);
    if (!rig) return;
    bool published = false;
    rig->eventTap = [&](const QVariantMap& event) {
        if (BroadcastEvent::kind(event) == QLatin1String("log") &&
            event.value(QStringLiteral("msg")).toString().startsWith(QStringLiteral("rtmp: publishing to")))
            published = true;
    };
    for (auto _ : state) {
        published = false;
        QElapsedTimer took;
        took.start();
        QFuture<std::optional<QString>> answer = rig->control->goLive(rig->channel());
        if (!GoLiveRig::waitUntil([&] { return published; }, 20000)) {
            state.SkipWithError("the ingest never accepted the publish");
            break;
        }
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        if (!answer.isFinished() || answer.result()) {
            state.SkipWithError("goLive did not answer success");
            break;
        }
        if (!endAndSettle(*rig)) {
            state.SkipWithError("the broadcast did not end");
            break;
        }
        GoLiveRig::runFor(300);
    }
}
BENCHMARK(GoLiveToPublish)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void LiveCpu(benchmark::State& state) {
    std::unique_ptr<GoLiveRig> rig = makeRig(state);
    if (!rig) return;
    rig->settings->recLive = true;
    for (auto _ : state) {
        QFuture<std::optional<QString>> answer = rig->control->goLive(rig->channel());
        if (!GoLiveRig::waitUntil([&] { return rig->control->state() == BroadcastState::live; }, 20000)) {
            state.SkipWithError("not live");
            break;
        }
        GoLiveRig::runFor(2000);  // past the encoder's start-up
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        GoLiveRig::runFor(10000);
        const double cores = (cpuSeconds() - cpuBefore) / (double(wall.nsecsElapsed()) / 1e9);
        state.counters["cores"] = cores;
        state.counters["kbps_sent"] = rig->control->uplinkKbps();
        state.counters["recording_bytes"] = double(rig->control->status().recordBytes);
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (!endAndSettle(*rig)) state.SkipWithError("the broadcast did not end");
    }
}
BENCHMARK(LiveCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
