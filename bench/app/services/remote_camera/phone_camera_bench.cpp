// The studio's phone-camera server on loopback under hostile senders, as on a shared network:
//
//   unpaired flood: 16 senders that never pair, each sending one 32 MiB text message and
//     connecting again 10 ms after they are closed, from 1, 2, 8 or 16 loopback addresses, and
//     256 such senders from 64 addresses, four each, enough to take every unpaired place;
//     meanwhile a real phone, from an address of its own, pairs.
//   wrong-code storm: 4 addresses sending wrong codes as fast as the server answers, the
//     server's clock running 25 times faster than real time so that the run covers 150 s of its
//     limits; meanwhile a real phone, from an address of its own, pairs every 250 ms.
//   full address table: 4,200 addresses each send one wrong code, more than the server keeps
//     waits for, and new addresses go on missing so that the pause holds; meanwhile a real phone,
//     from an address that has never missed, pairs every 250 ms.
//   every place held: 64 or 128 addresses open plain connections that never send a byte, about
//     seven a second each, so that they hold every unpaired place; meanwhile a real phone
//     connects and pairs every 250 ms.
//   late hello under churn: 128 or 254 addresses connect in turn as fast as the server takes
//     them, each three times before the phone comes, so that each holds two unpaired places
//     or one at most; 2,000 addresses each coming back every 10 to 20 s, for 20 s before the
//     phone comes; and connections as fast as the server takes them from addresses never used
//     before, with no warm-up, the case the server's rules give way to: 256 of them between the
//     phone's connection and its hello push it out, and the rate the server takes them at says
//     how soon. Meanwhile a real phone connects from one address of its own and, as on slow
//     Wi-Fi, sends its hello a second later, 30 times (with the machine's load at the end).
//   mistyped, then "New code": new addresses miss about 40 times a minute, so that the pause is
//     renewed before it ends; a real phone mistypes once, is told to wait, the operator makes a
//     new code, and the phone tries it at once; over and over.
//   paired oversized pictures: 16 paired senders (each from an address of its own, as phones
//     are) sending, as fast as they can, 4096 × 4096 pictures whose zlib streams inflate far
//     beyond the picture.
//
// Reported per scenario: the process's resident memory at idle and its peak over idle (MB),
// the UI thread's longest stall (ms, bench/support/ui_stall_probe.h), for the flood, the storms,
// the held places and the churn whether (and how fast) the real phone paired, at its first try,
// for the churn how many connections the server took a second, for the pictures the most picture memory the server held by its own count. The aims: 64 MB over idle, 50 ms of stall and a
// successful pairing for the flood; 128 MB over idle for the pictures.
//
// Senders run on threads of their own with plain sockets, so they take no time of the UI thread
// and little memory of their own (one shared buffer each). The server runs without a studio or
// an engine: pictures are decoded and counted but not shown, so the figures are the link's own.

#include "bench/support/ui_stall_probe.h"
#include "services/engine/clock.h"
#include "services/remote_camera/remote_camera_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <optional>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kSenders = 16;
constexpr int kRunMs = 6000;

void ensureApp() {
    static int argc = 1;
    static char name[] = "bench_phone_camera";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Samples the resident memory every millisecond on a thread of its own.
class MemoryPeak {
public:
    MemoryPeak() : thread_([this] {
        while (!stop_) {
            const double now = residentMb();
            double seen = peak_.load();
            while (now > seen && !peak_.compare_exchange_weak(seen, now)) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~MemoryPeak() { finish(); }
    double finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// Connects to the server from the loopback address 127.w.x.y (`from` is w × 65,536 + x × 256 + y).
int connectLoopback(quint16 port, int from = 1) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | quint32(from & 0xFFFFFF));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd);
        return -1;
    }
    // Closed with a reset, as the studio closes them: no port waits in TIME_WAIT, so even a
    // long flood does not run out of ports.
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}
bool sendAll(int fd, const std::string& bytes) { return sendAll(fd, bytes.data(), bytes.size()); }

// Sends the upgrade request and reads the answer's head; true for "101".
bool upgrade(int fd) {
    const std::string request =
        "GET /camera HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!sendAll(fd, request)) return false;
    std::string head;
    char c = 0;
    while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &c, 1, 0) != 1) return false;
        head += c;
    }
    return head.rfind("HTTP/1.1 101", 0) == 0;
}

// A masked client frame header (mask 0, so the payload goes out as it is).
std::string frameHeader(unsigned opcode, uint64_t length) {
    std::string out;
    out += char(0x80 | opcode);
    if (length < 126) {
        out += char(0x80 | length);
    } else if (length <= 0xFFFF) {
        out += char(0x80 | 126);
        out += char(length >> 8);
        out += char(length & 0xFF);
    } else {
        out += char(0x80 | 127);
        for (int i = 7; i >= 0; --i) out += char((length >> (8 * i)) & 0xFF);
    }
    out += std::string(4, '\0');
    return out;
}

// Reads one text message from the server; empty on failure.
std::string readText(int fd) {
    unsigned char head[2];
    if (::recv(fd, head, 2, MSG_WAITALL) != 2) return {};
    size_t length = head[1] & 0x7F;
    if (length == 126) {
        unsigned char ext[2];
        if (::recv(fd, ext, 2, MSG_WAITALL) != 2) return {};
        length = size_t(ext[0]) << 8 | ext[1];
    }
    std::string text(length, '\0');
    if (length && ::recv(fd, text.data(), length, MSG_WAITALL) != ssize_t(length)) return {};
    return (head[0] & 0x0F) == 1 ? text : std::string();
}

// Pairs on a new connection, sending the hello `helloAfterMs` after connecting (as a phone on
// slow Wi-Fi does); the socket on "ok", else -1.
int pairOnce(quint16 port, const std::string& code, const std::string& name, int from = 1, int helloAfterMs = 0) {
    const int fd = connectLoopback(port, from);
    if (fd < 0) return -1;
    const std::string hello = "{\"type\":\"hello\",\"code\":\"" + code + "\",\"name\":\"" + name + "\"}";
    if (!upgrade(fd)) {
        ::close(fd);
        return -1;
    }
    if (helloAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(helloAfterMs));
    if (sendAll(fd, frameHeader(1, hello.size()) + hello) &&
        readText(fd).find("\"ok\"") != std::string::npos)
        return fd;
    ::close(fd);
    return -1;
}

// 4096 × 4096 announced, a zlib stream of 128 MiB of zeros behind it: twice what the picture needs.
std::string oversizedPicture() {
    std::string message;
    for (uint32_t v : {4096u, 4096u})
        for (int i = 0; i < 4; ++i) message += char((v >> (8 * i)) & 0xFF);
    z_stream zs{};
    deflateInit(&zs, 9);
    const std::vector<char> zeros(1 << 20, 0);
    std::vector<char> chunk(1 << 16);
    for (int i = 0; i < 128; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = uInt(zeros.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
            zs.avail_out = uInt(chunk.size());
            deflate(&zs, i == 127 ? Z_FINISH : Z_NO_FLUSH);
            message.append(chunk.data(), chunk.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return message;
}

// Runs the UI thread's event loop for `ms`, answering its longest stall.
double runUiFor(int ms) {
    QEventLoop loop;
    UiStallProbe probe;
    probe.start();
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    return probe.worstMs();
}

// On a free loopback port; with `clock` for the server's limits when one is given, running
// `speed` times faster than real time: the time to send a hello stays 10 s of real time.
RemoteCameraServer::Options loopbackOptions(Clock* clock = nullptr, int speed = 1) {
    RemoteCameraServer::Options options;
    options.port = 0;
    options.address = QHostAddress(QHostAddress::LocalHost);
    options.clock = clock;
    options.helloTimeoutMs *= speed;
    return options;
}

// The server listening, its pairing code, and the process's memory once it has settled.
struct Listening {
    quint16 port = 0;
    std::string code;
    double idleMb = 0;
};

std::optional<Listening> startListening(RemoteCameraServer& server, benchmark::State& state) {
    server.start();
    if (!server.isListening()) {
        state.SkipWithError("the server did not start");
        return std::nullopt;
    }
    Listening listening{server.port(), server.pairingCode()->toStdString(), 0};
    runUiFor(300);
    listening.idleMb = residentMb();
    return listening;
}

// range(0): how many loopback addresses the flood comes from (the phone has one of its own);
// range(1): how many senders.
void BM_UnpairedFlood(benchmark::State& state) {
    ensureApp();
    const int floodAddresses = int(state.range(0));
    const int senderCount = int(state.range(1));
    for (auto _ : state) {
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions());
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;
        const std::string& code = listening->code;
        const double idle = listening->idleMb;
        MemoryPeak peak;

        std::atomic<bool> stop{false};
        std::atomic<long> connections{0};
        const std::string body(256 * 1024, 'a');
        std::vector<std::thread> senders;
        for (int i = 0; i < senderCount; ++i) {
            senders.emplace_back([&, i] {
                while (!stop) {
                    const int fd = connectLoopback(port, 256 + 1 + i % floodAddresses);
                    if (fd < 0) continue;
                    ++connections;
                    if (upgrade(fd) && sendAll(fd, frameHeader(1, 32u << 20))) {
                        for (int sent = 0; sent < 128 && !stop; ++sent)
                            if (!sendAll(fd, body)) break;
                    }
                    ::close(fd);
                    // Again at once, give or take a scheduler tick: about a thousand new
                    // connections a second from sixteen.
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
        }
        std::atomic<bool> paired{false};
        std::atomic<int> attempts{0};
        std::atomic<double> pairMs{0};
        std::thread phone([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            QElapsedTimer took;
            took.start();
            while (!stop && !paired) {
                ++attempts;
                const int fd = pairOnce(port, code, "Real phone", 2 * 256 + 1);
                if (fd >= 0) {
                    paired = true;
                    pairMs = double(took.nsecsElapsed()) / 1e6;
                    ::close(fd);
                }
            }
        });
        const double stall = runUiFor(kRunMs);
        stop = true;
        for (std::thread& t : senders) t.join();
        phone.join();
        const double over = peak.finish() - idle;

        state.counters["idle_MB"] = idle;
        state.counters["over_idle_MB"] = over;
        state.counters["ui_stall_max_ms"] = stall;
        state.counters["phone_paired"] = paired ? 1 : 0;
        state.counters["phone_attempts"] = attempts.load();
        state.counters["phone_pair_ms"] = pairMs.load();
        state.counters["flood_connections"] = double(connections.load());
        std::printf("unpaired flood of %d senders from %d address(es): idle %.1f MB, peak %.1f MB over idle (aim <= 64), "
                    "longest UI stall %.1f ms (aim <= 50), real phone %s after %d attempt(s), %.1f ms; %ld flood "
                    "connections\n",
                    senderCount, floodAddresses, idle, over, stall, paired ? "paired" : "did NOT pair", attempts.load(),
                    pairMs.load(), connections.load());
    }
}
BENCHMARK(BM_UnpairedFlood)
    ->Args({1, kSenders})
    ->Args({2, kSenders})
    ->Args({8, kSenders})
    ->Args({16, kSenders})
    ->Args({64, 256})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The real clock, `speed` times faster: what the server's limits count in passes that much
// sooner. Timers run in real time.
class FastClock final : public Clock {
public:
    explicit FastClock(int speed) : speed_(speed), start_(QDateTime::currentDateTime()) { real_.start(); }
    QDateTime now() const override { return start_.addMSecs(elapsedMs()); }
    qint64 elapsedMs() const override { return real_.elapsed() * speed_; }
    std::unique_ptr<Timer> makeTimer(Qt::TimerType type) override { return Clock::system().makeTimer(type); }

private:
    int speed_;
    QDateTime start_;
    QElapsedTimer real_;
};

// A hello on a new connection from 127.0.x.y (`from` is x × 256 + y): the server's answer, empty
// when there was none.
std::string helloAnswer(quint16 port, const std::string& code, int from) {
    const int fd = connectLoopback(port, from);
    if (fd < 0) return {};
    const std::string hello = "{\"type\":\"hello\",\"code\":\"" + code + "\",\"name\":\"Guess\"}";
    std::string answer;
    if (upgrade(fd) && sendAll(fd, frameHeader(1, hello.size()) + hello)) answer = readText(fd);
    ::close(fd);
    return answer;
}

// A real phone that tries to pair every `everyMs` from 127.0.x.y (`from` is x × 256 + y) until
// `stop`, each try on a new connection with its hello `helloAfterMs` after connecting: how many
// tries, how many paired at once, the slowest.
struct PhoneTries {
    std::atomic<int> tries{0}, paired{0};
    std::atomic<double> slowestMs{0};
    std::atomic<bool> done{false};
    std::thread thread;

    // With `maxTries`, it stops by itself after so many.
    void start(quint16 port, const std::string& code, int from, int everyMs, std::atomic<bool>& stop,
               int helloAfterMs = 0, int maxTries = 0) {
        thread = std::thread([this, port, code, from, everyMs, &stop, helloAfterMs, maxTries] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
                if (stop || (maxTries > 0 && tries >= maxTries)) break;
                QElapsedTimer took;
                took.start();
                ++tries;
                const int fd = pairOnce(port, code, "Real phone", from, helloAfterMs);
                if (fd < 0) continue;
                ++paired;
                slowestMs = std::max(slowestMs.load(), double(took.nsecsElapsed()) / 1e6);
                ::close(fd);
            }
            done = true;
        });
    }
    // A try under way when the run ends is still answered.
    void finish() {
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        thread.join();
    }
};

void BM_WrongCodeStorm(benchmark::State& state) {
    ensureApp();
    constexpr int kGuessers = 4;
    constexpr int kSpeed = 25;
    for (auto _ : state) {
        FastClock clock(kSpeed);
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions(&clock, kSpeed));
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;
        const std::string code = listening->code;

        std::atomic<bool> stop{false};
        std::atomic<long> wrong{0}, waited{0};
        std::vector<std::thread> guessers;
        for (int i = 0; i < kGuessers; ++i) {
            guessers.emplace_back([&, i] {
                while (!stop) {
                    const std::string answer = helloAnswer(port, "WRONG" + std::to_string(i), 4 * 256 + 1 + i);
                    if (answer.find("Wrong or expired") != std::string::npos) ++wrong;
                    else if (!answer.empty()) ++waited;
                }
            });
        }
        bool sawPause = false;
        QObject::connect(&server, &RemoteCameraServer::changed, [&] { sawPause = sawPause || server.pairingPaused(); });
        PhoneTries phone;
        phone.start(port, code, 5 * 256 + 1, 250, stop);
        const double stall = runUiFor(kRunMs);
        stop = true;
        phone.finish();
        for (std::thread& t : guessers) t.join();
        const int tries = phone.tries.load(), paired = phone.paired.load();
        const double longestPairMs = phone.slowestMs.load();

        state.counters["ui_stall_max_ms"] = stall;
        state.counters["phone_tries"] = tries;
        state.counters["phone_paired"] = paired;
        state.counters["phone_pair_ms_max"] = longestPairMs;
        state.counters["wrong_codes_answered"] = double(wrong.load());
        state.counters["guesses_told_to_wait"] = double(waited.load());
        std::printf("wrong-code storm from %d addresses over %d s of the server's time: longest UI stall %.1f ms "
                    "(aim <= 50); real phone paired %d of %d tries at first try, slowest %.1f ms; %ld wrong codes "
                    "checked, %ld guesses told to wait; pairing pause %s\n",
                    kGuessers, kRunMs * kSpeed / 1000, stall, paired, tries, longestPairMs,
                    wrong.load(), waited.load(), sawPause ? "seen" : "not seen");
    }
}
BENCHMARK(BM_WrongCodeStorm)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullAddressTable(benchmark::State& state) {
    ensureApp();
    constexpr int kAddresses = 4200;
    constexpr int kFirst = 16 * 256;  // 127.0.16.0 on
    constexpr int kThreads = 8;
    for (auto _ : state) {
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions());
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;
        const std::string code = listening->code;

        // Every address misses once; the UI thread answers them meanwhile.
        std::atomic<int> next{0};
        std::atomic<int> missed{0};
        std::vector<std::thread> fillers;
        for (int t = 0; t < kThreads; ++t)
            fillers.emplace_back([&] {
                for (int i = next++; i < kAddresses; i = next++)
                    if (helloAnswer(port, "WRONG0", kFirst + i).find("Wrong or expired") != std::string::npos) ++missed;
            });
        QElapsedTimer filling;
        filling.start();
        std::atomic<bool> filled{false};
        std::thread waitFill([&] {
            for (std::thread& t : fillers) t.join();
            filled = true;
        });
        double fillStall = 0;
        while (!filled) fillStall = std::max(fillStall, runUiFor(200));
        waitFill.join();
        const double fillSeconds = double(filling.elapsed()) / 1000.0;

        // New addresses go on missing, a few a second, so that the pause holds.
        std::atomic<bool> stop{false};
        std::thread storm([&] {
            for (int i = kAddresses; !stop; ++i) {
                helloAnswer(port, "WRONG1", kFirst + i);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        PhoneTries phone;
        phone.start(port, code, 5 * 256 + 2, 250, stop);
        bool paused = server.pairingPaused();
        const double stall = runUiFor(kRunMs);
        paused = paused && server.pairingPaused();
        stop = true;
        phone.finish();
        storm.join();

        state.counters["addresses_missed"] = missed.load();
        state.counters["fill_s"] = fillSeconds;
        state.counters["ui_stall_max_ms"] = std::max(stall, fillStall);
        state.counters["phone_tries"] = phone.tries.load();
        state.counters["phone_paired"] = phone.paired.load();
        state.counters["phone_pair_ms_max"] = phone.slowestMs.load();
        std::printf("full address table: %d addresses missed in %.1f s, pause %s; longest UI stall %.1f ms (aim <= 50); "
                    "real phone paired %d of %d tries at first try, slowest %.1f ms\n",
                    missed.load(), fillSeconds, paused ? "held" : "NOT held", std::max(stall, fillStall),
                    phone.paired.load(), phone.tries.load(), phone.slowestMs.load());
    }
}
BENCHMARK(BM_FullAddressTable)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A churning sender's newest connections, kept open; older ones are closed (the server closes
// most of them itself first).
class NewestOpen {
public:
    explicit NewestOpen(size_t keep) : keep_(keep) {}
    ~NewestOpen() {
        for (int fd : open_) ::close(fd);
    }
    // Counts and keeps `fd` when it is a connection.
    void add(int fd, std::atomic<long>& connections) {
        if (fd < 0) return;
        ++connections;
        open_.push_back(fd);
        while (open_.size() > keep_) {
            ::close(open_.front());
            open_.pop_front();
        }
    }

private:
    size_t keep_;
    std::deque<int> open_;
};

// Connects until `stop`, the i-th time from the loopback address `from(i)` gives (as for
// connectLoopback), `pauseMs` apart; keeps its newest `keep` connections open.
void churnConnections(quint16 port, const std::function<int(int)>& from, size_t keep, int pauseMs,
                      const std::atomic<bool>& stop, std::atomic<long>& connections) {
    NewestOpen open(keep);
    for (int i = 0; !stop; ++i) {
        open.add(connectLoopback(port, from(i)), connections);
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

// range(0): how many addresses hold the places.
void BM_EveryPlaceHeld(benchmark::State& state) {
    ensureApp();
    const int holders = int(state.range(0));
    for (auto _ : state) {
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions());
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;

        std::atomic<bool> stop{false};
        std::atomic<long> connections{0};
        std::vector<std::thread> churn;
        for (int a = 0; a < holders; ++a)
            churn.emplace_back([&, a] {
                // Each keeps its last few connections open, about seven new ones a second.
                churnConnections(port, [a](int) { return 6 * 256 + 1 + a; }, 8, 140, stop, connections);
            });
        // The places fill before the phone comes.
        runUiFor(1500);
        PhoneTries phone;
        phone.start(port, listening->code, 4 * 256 + 3, 250, stop);
        const double stall = runUiFor(kRunMs);
        stop = true;
        phone.finish();
        for (std::thread& t : churn) t.join();

        state.counters["ui_stall_max_ms"] = stall;
        state.counters["phone_tries"] = phone.tries.load();
        state.counters["phone_paired"] = phone.paired.load();
        state.counters["phone_pair_ms_max"] = phone.slowestMs.load();
        state.counters["held_connections"] = double(connections.load());
        std::printf("every place held by %d addresses (%ld connections): longest UI stall %.1f ms (aim <= 50); real phone "
                    "paired %d of %d tries at first try, slowest %.1f ms\n",
                    holders, connections.load(), stall, phone.paired.load(), phone.tries.load(), phone.slowestMs.load());
    }
}
BENCHMARK(BM_EveryPlaceHeld)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Connects until `stop` from each of `addresses` (as for connectLoopback), each again every 10 to
// 20 s (at random), the first time within 10 s of the start; keeps its newest `keep` connections
// open.
void churnEvery10To20Seconds(quint16 port, const std::vector<int>& addresses, size_t keep, unsigned seed,
                             const std::atomic<bool>& stop, std::atomic<long>& connections) {
    using Due = std::pair<std::chrono::steady_clock::time_point, int>;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> first(0, 9999), again(10000, 20000);
    const auto start = std::chrono::steady_clock::now();
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due;
    for (int from : addresses) due.push({start + std::chrono::milliseconds(first(random)), from});
    NewestOpen open(keep);
    while (!stop) {
        const Due next = due.top();
        if (std::chrono::steady_clock::now() < next.first) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        due.pop();
        due.push({next.first + std::chrono::milliseconds(again(random)), next.second});
        open.add(connectLoopback(port, next.second), connections);
    }
}

double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double oneMinute = 0;
    in >> oneMinute;
    return oneMinute;
}

// range(0): how many addresses churn, warmed up first; 0: every connection from an address not
// used before (127.1.0.0 on), with no warm-up. range(1): 0, each connects again in its turn as
// fast as the server takes them; 1, each comes back every 10 to 20 s.
void BM_LateHelloChurn(benchmark::State& state) {
    ensureApp();
    const int addresses = int(state.range(0));
    const bool fresh = addresses == 0;
    const bool slow = state.range(1) == 1;
    constexpr int kThreads = 8;
    constexpr int kHelloAfterMs = 1000;
    constexpr int kTries = 30;
    constexpr int kMaxChurnMs = 120000;
    constexpr int kWarmConnections = 3;  // from each address before the phone comes, as fast as the server takes them
    constexpr int kSlowWarmMs = 20000;   // before the phone comes, when each comes back every 10 to 20 s
    const int places = RemoteCameraServer::Options().maxUnpaired;
    for (auto _ : state) {
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions());
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;

        std::atomic<bool> stop{false};
        std::atomic<long> connections{0};
        std::vector<std::thread> churn;
        for (int t = 0; t < kThreads; ++t)
            churn.emplace_back([&, t] {
                // Together the threads keep twice as many open as there are places, so every
                // place is taken.
                const size_t keep = size_t(2 * places / kThreads);
                if (slow) {
                    std::vector<int> own;
                    for (int a = t; a < addresses; a += kThreads) own.push_back((3 << 16) + (a / 250) * 256 + 1 + a % 250);
                    churnEvery10To20Seconds(port, own, keep, unsigned(t + 1), stop, connections);
                    return;
                }
                // Each thread's addresses connect in turn, as fast as the server takes them.
                const int own = fresh ? 1 : (addresses - t + kThreads - 1) / kThreads;
                const auto from = [t, own, fresh, step = kThreads](int i) {
                    return fresh ? (1 << 16) + t + step * i : 10 * 256 + 1 + t + step * (i % own);
                };
                churnConnections(port, from, keep, 0, stop, connections);
            });
        // Warmed, the churn goes on until every address has connected a few times before the
        // phone comes (or, coming back every 10 to 20 s, for 20 s).
        double warmStall = 0;
        QElapsedTimer warming;
        warming.start();
        while (!fresh && (slow ? warming.elapsed() < kSlowWarmMs : connections.load() < long(kWarmConnections) * addresses))
            warmStall = std::max(warmStall, runUiFor(20));
        const double warmSeconds = double(warming.elapsed()) / 1000.0;
        const long before = connections.load();
        QElapsedTimer churning;
        churning.start();
        PhoneTries phone;
        phone.start(port, listening->code, 4 * 256 + 5, 250, stop, kHelloAfterMs, kTries);
        double stall = warmStall;
        while (!phone.done && churning.elapsed() < kMaxChurnMs) stall = std::max(stall, runUiFor(50));
        stop = true;
        phone.finish();
        const double rate = double(connections.load() - before) * 1000.0 / double(churning.elapsed());
        const double load = loadAverage();
        for (std::thread& t : churn) t.join();

        state.counters["ui_stall_max_ms"] = stall;
        state.counters["phone_tries"] = phone.tries.load();
        state.counters["phone_paired"] = phone.paired.load();
        state.counters["phone_pair_ms_max"] = phone.slowestMs.load();
        state.counters["churn_per_s"] = rate;
        state.counters["warm_s"] = warmSeconds;
        state.counters["load_1min"] = load;
        const std::string churners =
            fresh ? std::string("fresh addresses, each connecting once, no warm-up")
            : slow ? std::to_string(addresses) + " addresses, each back every 10 to 20 s, " +
                         std::to_string(int(warmSeconds)) + " s first"
                   : std::to_string(addresses) + " addresses, each connected " + std::to_string(kWarmConnections) +
                         " times first (" + std::to_string(int(warmSeconds * 1000)) + " ms)";
        std::printf("late hello under churn from %s (%.0f connections opened a second: %d fresh ones take %.0f ms; "
                    "load %.1f): longest UI stall %.1f ms (aim <= 50); real phone, its hello %d ms after connecting, "
                    "paired %d of %d tries at first try, slowest %.1f ms\n",
                    churners.c_str(), rate, places, rate > 0 ? places * 1000.0 / rate : 0.0, load, stall, kHelloAfterMs,
                    phone.paired.load(), phone.tries.load(), phone.slowestMs.load());
    }
}
BENCHMARK(BM_LateHelloChurn)
    ->Args({128, 0})
    ->Args({254, 0})
    ->Args({2000, 1})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MistypedThenNewCode(benchmark::State& state) {
    ensureApp();
    constexpr int kSpeed = 25;
    constexpr int kRounds = 8;
    for (auto _ : state) {
        FastClock clock(kSpeed);
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions(&clock, kSpeed));
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;

        // About 40 new addresses a minute of the server's time.
        std::atomic<bool> stop{false};
        std::thread storm([&] {
            for (int i = 0; !stop; ++i) {
                helloAnswer(port, "WRONG1", 32 * 256 + i);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
        std::atomic<int> toldToWait{0}, pairedAtOnce{0};
        std::atomic<double> slowestMs{0};
        std::atomic<bool> done{false};
        std::thread phone([&] {
            const int from = 5 * 256 + 3;
            for (int round = 0; round < kRounds && !stop; ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                helloAnswer(port, "MISTYP", from);
                std::string code;
                QMetaObject::invokeMethod(&server, [&] { code = server.pairingCode().value_or(QString()).toStdString(); },
                                          Qt::BlockingQueuedConnection);
                if (helloAnswer(port, code, from).find("wait") != std::string::npos) ++toldToWait;
                // The operator presses "New code" and reads it out; the phone sends it at once.
                QMetaObject::invokeMethod(&server, [&] {
                    server.regenerateCode();
                    code = server.pairingCode().value_or(QString()).toStdString();
                }, Qt::BlockingQueuedConnection);
                QElapsedTimer took;
                took.start();
                const int fd = pairOnce(port, code, "Real phone", from);
                if (fd < 0) continue;
                ++pairedAtOnce;
                slowestMs = std::max(slowestMs.load(), double(took.nsecsElapsed()) / 1e6);
                ::close(fd);
            }
            done = true;
        });
        UiStallProbe probe;
        probe.start();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        probe.stop();
        const bool paused = server.pairingPaused();
        stop = true;
        phone.join();
        storm.join();

        state.counters["ui_stall_max_ms"] = probe.worstMs();
        state.counters["phone_rounds"] = kRounds;
        state.counters["phone_told_to_wait"] = toldToWait.load();
        state.counters["phone_paired_at_once"] = pairedAtOnce.load();
        state.counters["phone_pair_ms_max"] = slowestMs.load();
        std::printf("mistyped, then \"New code\", under a storm from new addresses (pause %s at the end): longest UI "
                    "stall %.1f ms (aim <= 50); real phone told to wait after its miss %d of %d times, paired with the "
                    "new code at first try %d of %d times, slowest %.1f ms\n",
                    paused ? "held" : "not held", probe.worstMs(), toldToWait.load(), kRounds, pairedAtOnce.load(), kRounds,
                    slowestMs.load());
    }
}
BENCHMARK(BM_MistypedThenNewCode)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PairedOversizedPictures(benchmark::State& state) {
    ensureApp();
    const std::string picture = oversizedPicture();
    const std::string frame = frameHeader(2, picture.size()) + picture;
    for (auto _ : state) {
        RemoteCameraServer server(nullptr, nullptr, loopbackOptions());
        std::atomic<long> accepted{0}, dropped{0};
        QObject::connect(&server, &RemoteCameraServer::pictureHandled,
                         [&](const QString&, bool ok) { ++(ok ? accepted : dropped); });
        const std::optional<Listening> listening = startListening(server, state);
        if (!listening) return;
        const quint16 port = listening->port;
        const std::string& code = listening->code;
        const double idle = listening->idleMb;
        MemoryPeak peak;

        std::atomic<bool> stop{false};
        std::atomic<int> pairedSenders{0};
        std::atomic<long> sent{0};
        std::vector<std::thread> senders;
        // The phones pair one after another, as people do, then all send at once.
        std::mutex pairing;
        for (int i = 0; i < kSenders; ++i) {
            senders.emplace_back([&, i] {
                int fd = -1;
                {
                    const std::lock_guard<std::mutex> oneAtATime(pairing);
                    while (!stop && fd < 0) fd = pairOnce(port, code, "Sender " + std::to_string(i), 3 * 256 + 1 + i);
                }
                if (fd < 0) return;
                ++pairedSenders;
                while (!stop && sendAll(fd, frame)) ++sent;
                ::close(fd);
            });
        }
        std::atomic<qint64> budgetPeak{0};
        std::thread budgetWatch([&] {
            while (!stop) {
                budgetPeak = std::max(budgetPeak.load(), server.pictureMemoryInUse());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const double stall = runUiFor(kRunMs);
        stop = true;
        for (std::thread& t : senders) t.join();
        budgetWatch.join();
        runUiFor(500);
        const double over = peak.finish() - idle;

        state.counters["idle_MB"] = idle;
        state.counters["over_idle_MB"] = over;
        state.counters["ui_stall_max_ms"] = stall;
        state.counters["paired_senders"] = pairedSenders.load();
        state.counters["pictures_sent"] = double(sent.load());
        state.counters["picture_memory_peak_MB"] = double(budgetPeak.load()) / (1024.0 * 1024.0);
        state.counters["pictures_decoded"] = double(accepted.load());
        state.counters["pictures_dropped"] = double(dropped.load());
        std::printf("paired oversized pictures: idle %.1f MB, peak %.1f MB over idle (aim <= 128), longest UI "
                    "stall %.1f ms; %d senders paired, %ld pictures sent, %ld decoded, %ld dropped; picture memory "
                    "at most %.1f MB\n",
                    idle, over, stall, pairedSenders.load(), sent.load(), accepted.load(), dropped.load(),
                    double(budgetPeak.load()) / (1024.0 * 1024.0));
    }
}
BENCHMARK(BM_PairedOversizedPictures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
