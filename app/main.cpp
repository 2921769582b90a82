// The fennix program's entry point, for now: opens the native core through the bindings
// (libhollin.so beside the program, by absolute path), starts it and reports what it found.
#include <cstdio>

#include "hollin_bindings/hollin.h"
#include "hollin_bindings/hollin_error.h"

namespace {

void report(const QString& line) { std::printf("fennix: %s\n", line.toUtf8().constData()); }

}  // namespace

int main() {
    try {
        report(QStringLiteral("native core %1").arg(Hollin::version()));
        const bool started = Hollin::init(1280, 720, 30);
        report(started ? QStringLiteral("core started at %1x%2 @ %3 fps")
                             .arg(Hollin::videoWidth())
                             .arg(Hollin::videoHeight())
                             .arg(Hollin::videoFps())
                       : QStringLiteral("core started with failures"));
        if (!Hollin::audioError().isEmpty()) report(QStringLiteral("audio: %1").arg(Hollin::audioError()));
        report(QStringLiteral("%1 microphones, %2 outputs, %3 cameras, %4 displays, %5 windows")
                   .arg(Hollin::devices(true).size())
                   .arg(Hollin::devices(false).size())
                   .arg(Hollin::cameras().size())
                   .arg(Hollin::displays().size())
                   .arg(Hollin::windows().size()));
        for (const QString& line : Hollin::drainLog()) std::printf("  %s\n", line.toUtf8().constData());
    } catch (const HollinError& error) {
        std::fprintf(stderr, "fennix: %s\n", error.what());
        return 1;
    }
    // The core is never shut down by the application; it ends with the process.
    return 0;
}
