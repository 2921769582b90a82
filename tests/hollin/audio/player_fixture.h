// Audio files made by the ffmpeg program for the player tests, and a mixer at 48 kHz stereo
// driven block by block with the real players attached (no device, no player thread: the
// test tops the rings up itself before every block, so runs are deterministic).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_players.h"
#include "audio/mixer.h"
#include "audio/mixer_params.h"

// A temporary directory of fixture files, made on first use and removed when the test
// program ends.
class PlayerFiles {
public:
    static PlayerFiles& get() {
        static PlayerFiles files;
        return files;
    }
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Makes `name` from a lavfi audio expression with ffmpeg; the rest of the arguments go
    // before the output name (format, rate, channels, codec). Made once per name. Written
    // through a pipe (`outputArgs` must then name the format), a file's header never gets
    // its length.
    std::string make(const std::string& name, const std::string& expression, double seconds, int rate,
                     const std::string& outputArgs = "", bool throughPipe = false) {
        const std::string out = path(name);
        if (std::filesystem::exists(out)) return out;
        char source[512] = {};
        std::snprintf(source, sizeof source, "aevalsrc=%s:s=%d:d=%g", expression.c_str(), rate, seconds);
        const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" +
                                    std::string(source) + "' " + outputArgs +
                                    (throughPipe ? " pipe:1 > '" : " '") + out + "'";
        const int rc = std::system(command.c_str());
        EXPECT_EQ(rc, 0) << command;
        return out;
    }
    // Writes raw bytes (empty files, cut files, text).
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string out = path(name);
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return out;
    }
    // The first `bytes` bytes of another file.
    std::string truncated(const std::string& name, const std::string& from, size_t bytes) const {
        std::string data;
        if (FILE* f = std::fopen(from.c_str(), "rb")) {
            data.resize(bytes);
            data.resize(std::fread(data.data(), 1, bytes, f));
            std::fclose(f);
        }
        return write(name, data);
    }

private:
    PlayerFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fennix-players.XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~PlayerFiles() {
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }
    std::string dir_;
};

// A sine of `hz` at `amplitude` as an aevalsrc expression.
inline std::string sineExpr(int hz, double amplitude = 0.5) {
    char text[128] = {};
    std::snprintf(text, sizeof text, "%g*sin(2*PI*%d*t)", amplitude, hz);
    return text;
}

class PlayerMixTest : public ::testing::Test {
protected:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBlock = 960;  // 20 ms: whole cycles of every multiple of 50 Hz

    void SetUp() override {
        ASSERT_FALSE(PlayerFiles::get().dir().empty());
        params.setDefaults();
        params.setMicMode(0);
        mixer = Mixer::create(params, kRate, kChannels);
        ASSERT_NE(mixer, nullptr);
        players = std::make_unique<AudioPlayers>(kRate, kChannels);
        mixer->setPlayerSource(players.get());
        output.assign(static_cast<size_t>(kBlock) * kChannels, 0.0f);
    }
    void TearDown() override {
        mixer->setPlayerSource(nullptr);
        players.reset();
    }

    // One block: rings topped up, then mixed. The programme and local output stay readable.
    void block(int frames = kBlock) {
        players->serviceTracks();
        mixer->mixBlock(nullptr, output.data(), frames);
    }
    void run(int blocks) {
        for (int i = 0; i < blocks; ++i) block();
    }

    // Amplitude of the `hz` component of channel 0 over the last block (whole cycles).
    static double tone(const float* samples, int hz, int frames = kBlock) {
        double re = 0.0;
        double im = 0.0;
        for (int i = 0; i < frames; ++i) {
            const double phase = 2.0 * M_PI * hz * i / kRate;
            re += samples[static_cast<size_t>(i) * kChannels] * std::cos(phase);
            im += samples[static_cast<size_t>(i) * kChannels] * std::sin(phase);
        }
        return 2.0 * std::sqrt(re * re + im * im) / frames;
    }
    double programmeTone(int hz) const { return tone(mixer->programme(), hz); }
    double outputTone(int hz) const { return tone(output.data(), hz); }
    float programmePeak() const {
        float peak = 0.0f;
        for (int s = 0; s < kBlock * kChannels; ++s) peak = std::max(peak, std::fabs(mixer->programme()[s]));
        return peak;
    }

    static PlayerFiles& files() { return PlayerFiles::get(); }

    MixerParams params;
    std::unique_ptr<Mixer> mixer;
    std::unique_ptr<AudioPlayers> players;
    std::vector<float> output;
};
