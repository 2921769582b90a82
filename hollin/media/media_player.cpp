#include "media/media_player.h"

#include <algorithm>

#include "hollin.h"

void PlayCursor::restart(const MediaPlayer& p, double atS) {
    pictureHeld = false;
    videoEnded = false;
    soundEnded = !p.hasSound;
    soundReadToS = atS;
    picturesToS = atS;
    nextRoundReady = false;
    nextPictureHeld = false;
}

namespace {

void carryOutSeek(MediaPlayer& p, PlayCursor& cursor) {
    const double target = p.seekTargetS.load();
    if (!p.reader->seek(target)) core_log("media: seek to %.2fs failed", target);
    qmx_media_audio_clear();
    p.reader->dropPicture();
    cursor.restart(p, target);
    p.positionS = target;
    p.heldPositionS = target;
    p.clockBaseS = core_now_seconds() - target;
    int ended = kMediaEnded;
    p.state.compare_exchange_strong(ended, kMediaPaused);
}

// Decodes one stretch of sound and hands it to the media feed unless it is already stale.
void feedSound(MediaPlayer& p, PlayCursor& cursor, double positionS) {
    const int16_t* pcm = nullptr;
    int frames = 0;
    double timeS = 0.0;
    if (p.reader->readSound(pcm, frames, timeS) != MediaRead::Ok) {
        cursor.soundEnded = true;
        return;
    }
    cursor.soundReadToS = timeS + static_cast<double>(frames) / p.sampleRate;
    if (timeS + kMediaSoundStaleS < positionS) return;
    std::lock_guard<std::mutex> gate(p.soundGate);
    if (p.state.load() == kMediaPlaying && !p.seekRequested.load()) {
        qmx_media_audio_push(pcm, frames, p.sampleRate, p.channels);
    }
}

// Shows the held picture when it is due; when it is not due yet the thread sleeps until it is
// (at most 15 ms, so the sound feed is looked at in between).
void showPicture(MediaPlayer& p, PlayCursor& cursor, double positionS) {
    const double aheadS = cursor.pictureTimeS - positionS;
    if (aheadS > kMediaPictureEarlyS) {
        core_sleep_us(static_cast<int64_t>(std::min(aheadS - kMediaPictureEarlyS / 2, 0.015) * 1e6));
        return;
    }
    if (aheadS > -kMediaPictureLateS) p.reader->pushPicture(p.source, core_now_us());
    p.reader->dropPicture();
    cursor.pictureHeld = false;
}

// Everything of this round has been read: puts the reader back at the start and decodes the
// next round's first picture, which the reader holds until the round ends.
void prepareNextRound(MediaPlayer& p, PlayCursor& cursor) {
    if (!p.reader->seek(0.0)) core_log("media: seek to %.2fs failed", 0.0);
    double timeS = 0.0;
    cursor.nextPictureHeld = p.reader->readPicture(timeS) == MediaRead::Ok;
    cursor.nextPictureTimeS = timeS;
    cursor.nextRoundReady = true;
}

// Goes round from the clip's end (`endS` on the clip's clock) to its start. Its clock runs on
// without a break, so the first picture falls due exactly one interval after the last one,
// unless the player is already late by more than a late picture may be: then the round starts
// now.
void goRound(MediaPlayer& p, PlayCursor& cursor, double positionS, double endS) {
    if (!cursor.nextRoundReady) prepareNextRound(p, cursor);
    const bool held = cursor.nextPictureHeld;
    const double firstS = cursor.nextPictureTimeS;
    cursor.restart(p, 0.0);
    if (held) {
        cursor.pictureHeld = true;
        cursor.pictureTimeS = firstS;
        cursor.picturesToS = firstS + p.reader->frameIntervalS();
    }
    const double overS = positionS - endS;
    if (overS >= 0.0 && overS < kMediaPictureLateS) {
        p.clockBaseS = p.clockBaseS.load() + endS;
        p.positionS = overS;
    } else {
        p.clockBaseS = core_now_seconds();
        p.positionS = 0.0;
    }
}

// Every picture has been shown: waits for the clip's end (the last picture's interval and
// the remaining sound), then loops or ends. A looping clip reads the next round's start while
// it waits.
void finishClip(MediaPlayer& p, PlayCursor& cursor, double positionS) {
    double endS = cursor.picturesToS;
    if (cursor.soundEnded) endS = std::max(endS, cursor.soundReadToS);
    const double limitS = std::max(p.durationS, cursor.picturesToS) + kMediaEndGraceS;
    const bool waiting = !cursor.soundEnded || positionS < endS;
    if (waiting && positionS < limitS) {
        if (p.loop.load() && cursor.soundEnded && !cursor.nextRoundReady) {
            prepareNextRound(p, cursor);
            return;
        }
        const double leftS = (cursor.soundEnded ? endS : limitS) - positionS;
        core_sleep_ms(std::clamp(static_cast<int>(leftS * 1000.0), 1, 5));
        return;
    }
    if (p.loop.load()) {
        goRound(p, cursor, positionS, endS);
        return;
    }
    const double finalS = p.durationS > 0.0 ? p.durationS : endS;
    p.positionS = finalS;
    p.heldPositionS = finalS;
    int playing = kMediaPlaying;
    p.state.compare_exchange_strong(playing, kMediaEnded);
}

}  // namespace

double media_player_position(const MediaPlayer& p) {
    switch (p.state.load()) {
    case kMediaPlaying: {
        double s = std::max(core_now_seconds() - p.clockBaseS.load(), 0.0);
        if (p.durationS > 0.0) s = std::min(s, p.durationS);
        return s;
    }
    case kMediaEnded:
        return p.durationS > 0.0 ? p.durationS : p.positionS.load();
    default:
        return p.heldPositionS.load();
    }
}

void media_player_step(MediaPlayer& p, PlayCursor& cursor, double positionS) {
    // Sound first, while the feed runs low, but never far ahead of the pictures' clock.
    if (!cursor.soundEnded && qmx_media_audio_buffered_ms() < kMediaSoundAheadMs &&
        cursor.soundReadToS < positionS + kMediaSoundAheadS) {
        feedSound(p, cursor, positionS);
        return;
    }
    if (!cursor.pictureHeld && !cursor.videoEnded) {
        double timeS = 0.0;
        if (p.reader->readPicture(timeS) == MediaRead::Ok) {
            cursor.pictureHeld = true;
            cursor.pictureTimeS = timeS;
            cursor.picturesToS = std::max(cursor.picturesToS, timeS + p.reader->frameIntervalS());
        } else {
            cursor.videoEnded = true;
        }
        return;
    }
    if (cursor.pictureHeld) {
        showPicture(p, cursor, positionS);
        return;
    }
    finishClip(p, cursor, positionS);
}

void media_player_run(void* arg) {
    core_thread_name("hollin-media");
    MediaPlayer& p = *static_cast<MediaPlayer*>(arg);
    PlayCursor cursor;
    cursor.restart(p, 0.0);
    while (p.running.load()) {
        if (p.seekRequested.exchange(false)) carryOutSeek(p, cursor);
        if (p.state.load() != kMediaPlaying) {
            // The ticket is taken before looking: a control after the look ends the wait at once.
            const uint32_t ticket = p.controls.ticket();
            if (p.running.load() && p.state.load() != kMediaPlaying && !p.seekRequested.load()) p.controls.wait(ticket);
            continue;
        }
        const double positionS = core_now_seconds() - p.clockBaseS.load();
        p.positionS = positionS;
        media_player_step(p, cursor, positionS);
    }
    p.reader->dropPicture();
}
