#pragma once

#include <QString>

class QWidget;

// The controls of the studio screen the guided tour points at. A control bears a key through
// `attachTourKey`; the tour finds the one on screen with `tourTarget`.
enum class TourKey { program, goLive, scenes, sources, overlays, audio, media, record, about };

void attachTourKey(QWidget* control, TourKey key);
// The visible control under `root` that bears `key`, or none.
QWidget* tourTarget(QWidget* root, TourKey key);
QString tourKeyName(TourKey key);
