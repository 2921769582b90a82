#pragma once

class AppSettings;
class Clock;
class QWidget;

// The guided tour of the studio screen, floating over the window `context` is in while
// `context` is on screen: when it is covered, the tour waits for it, and it pauses under a page
// pushed over it.
// Starts the tour and returns at once; the tour marks `tourSeen` when it ends.
void showEncoderTour(QWidget* context);
// Whether a tour over `window` has the keyboard now: the pages under it then take no key.
bool tourHoldsKeys(QWidget* window);
// Closes every page above the first one of `context`'s navigator, then starts the tour shortly
// after the studio is back on screen.
void replayTourFromHome(QWidget* context);

// The settings the tour marks as seen and the clock its waits run on; start-up binds them once
// (tests bind their own). Without settings the tour still runs but nothing is stored.
void bindTour(AppSettings* settings, Clock* clock);
