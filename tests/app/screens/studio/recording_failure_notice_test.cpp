// The studio's notice of a recording that stopped by itself or could not start: what it says for
// each kind of failure, in English and in French.
#include "screens/studio/recording_failure_notice.h"
#include "ui/text/app_locale.h"
#include "ui/text/message_text.h"

#include <gtest/gtest.h>

namespace {

const QString kFile = QStringLiteral("/home/op/Documents/Quillon/Recordings/programme-2026-01-05T10-00-00.mp4");
const QString kFolder = QStringLiteral("/home/op/Documents/Quillon/Recordings");

TEST(RecordingFailureNotice, SaysWhatStoppedWhyAndWhatWasKept) {
    struct Case {
        RecordFailure failure;
        QString text;
    };
    const Case cases[] = {
        {{"m", kFile, "no space left on the disk", 39.9, true},
         "The recording stopped: no space left on the disk. It was saved up to 0:39 in " + kFile + "."},
        {{"m", kFile, "the file is too large", 3725.0, true},
         "The recording stopped: the file is too large. It was saved up to 1:02:05 in " + kFile + "."},
        {{"m", kFile, "the video format changed", 12.0, true},
         "The recording stopped: the video format changed. It was saved up to 0:12 in " + kFile + "."},
        // The disk was full before the first fragment: the file, which held nothing that plays, is
        // gone; the notice names its folder.
        {{"m", kFolder, "no space left on the disk", 0.0, true},
         "The recording stopped before anything was saved: no space left on the disk (" + kFolder + ")."},
        // A file that could not be removed is named as it is.
        {{"m", kFile, "no space left on the disk", 0.0, true},
         "The recording stopped before anything was saved: no space left on the disk (" + kFile + ")."},
        {{"m", kFolder, "permission denied", 0.0, false},
         "The recording could not start: permission denied (" + kFolder + ")."},
        // A reason the worker could not name.
        {{"m", kFile, "", 5.0, true},
         "The recording stopped: the file could not be written. It was saved up to 0:05 in " + kFile + "."},
        // A path that looks like a placeholder stays as it is.
        {{"m", "/rec/%1.mp4", "no space left on the disk", 1.0, true},
         "The recording stopped: no space left on the disk. It was saved up to 0:01 in /rec/%1.mp4."},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::recordingFailureNotice(c.failure), c.text);
}

TEST(RecordingFailureNotice, ReadsInFrenchWithTheReasonInFrenchToo) {
    AppLocale::instance().set(QStringLiteral("fr"));
    EXPECT_EQ(studio::recordingFailureNotice({"m", kFile, "no space left on the disk", 39.0, true}),
              "L'enregistrement s'est arrêté : plus d'espace libre sur le disque. Il a été sauvegardé jusqu'à 0:39 dans " +
                  kFile + ".");
    EXPECT_EQ(studio::recordingFailureNotice({"m", kFile, "the audio format changed", 0.0, true}),
              "L'enregistrement s'est arrêté avant que quoi que ce soit ait été sauvegardé : le format audio a changé (" +
                  kFile + ").");
    EXPECT_EQ(studio::recordingFailureNotice({"m", kFolder, "permission denied", 0.0, false}),
              "L'enregistrement n'a pas pu démarrer : accès refusé (" + kFolder + ").");
    // The record button's answer, as the engine words it.
    EXPECT_EQ(shownMessage(QStringLiteral("The recording could not start: the disk is read-only")),
              QStringLiteral("L'enregistrement n'a pas pu démarrer : le disque est en lecture seule"));
    AppLocale::instance().set(QStringLiteral("en"));
}

}  // namespace
