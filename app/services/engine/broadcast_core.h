// The native core's operations that going live and recording need: the canvas, the encoder,
// the audio format and the frame statistics. HollinBroadcastCore is the process's core; the
// engine hands another one only where a test must make the core refuse.
#pragma once

#include <QString>

class BroadcastCore {
public:
    virtual ~BroadcastCore() = default;

    virtual bool videoConfigure(int width, int height, int fps) = 0;
    virtual int videoWidth() = 0;
    virtual int videoHeight() = 0;
    virtual int videoFps() = 0;
    virtual bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) = 0;
    virtual void encoderStop() = 0;
    virtual QString encoderError() = 0;
    virtual QString encoderName() = 0;
    virtual int audioSampleRate() = 0;
    virtual int audioChannels() = 0;
    virtual bool packetsAreAvcc() = 0;
    virtual int framesDropped() = 0;
    virtual double outputFps() = 0;
};

class HollinBroadcastCore final : public BroadcastCore {
public:
    bool videoConfigure(int width, int height, int fps) override;
    int videoWidth() override;
    int videoHeight() override;
    int videoFps() override;
    bool encoderStart(int kbps, int audioKbps, int keyframeSec, bool cbr, bool hardware) override;
    void encoderStop() override;
    QString encoderError() override;
    QString encoderName() override;
    int audioSampleRate() override;
    int audioChannels() override;
    bool packetsAreAvcc() override;
    int framesDropped() override;
    double outputFps() override;
};
