#include "ui/tour/tour.h"

// The tour is not built yet: starting it does nothing.
void showEncoderTour(QWidget*) {}
void replayTourFromHome(QWidget*) {}
