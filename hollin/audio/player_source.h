// Where the mixer takes the PCM of the engine's own players (music bed with its crossfade,
// jingle, cue).
//
// At the start of every block the mixer hands a PlayerBlock whose four buffers are already
// silent, n frames each in the engine format, to the attached PlayerSource on the device
// thread. The source fills the buffers of the players that play (under its own player lock,
// held only for the step), reports the crossfade gains and whether a jingle played, and
// returns. It must not allocate, open files or block on anything but that lock.
#pragma once

struct PlayerBlock {
    int frames = 0;
    int channels = 0;
    float* music = nullptr;      // current track
    float* nextTrack = nullptr;  // incoming track while a crossfade runs
    float* cue = nullptr;
    float* jingle = nullptr;

    // Crossfade: when on, music is fadeIn * nextTrack + fadeOut * music, each gain moving
    // linearly from its start to its end value across the block.
    bool crossfading = false;
    float fadeInStart = 0.0f;
    float fadeInEnd = 0.0f;
    float fadeOutStart = 1.0f;
    float fadeOutEnd = 1.0f;

    bool jinglePlayed = false;  // a jingle contributed to this block
    bool jingleDucks = false;   // ... and it ducks the bed
    float jingleGain = 1.0f;    // the jingle's own gain, 0..2
};

class PlayerSource {
public:
    virtual ~PlayerSource() = default;
    virtual void step(PlayerBlock& block) = 0;
};
