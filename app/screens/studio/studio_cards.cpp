#include "screens/studio/studio_slots.h"

#include "ui/text/strings.h"

namespace studio {

QWidget* makeSceneStrip(AppServices&, QWidget* parent) { return placeholderCard(QStringLiteral("Scenes"), parent); }
QWidget* makeMediaDeckCard(AppServices&, QWidget* parent) { return placeholderCard(QStringLiteral("Media deck"), parent); }
QWidget* makeOverlaysCard(AppServices&, QWidget* parent) { return placeholderCard(QStringLiteral("Overlays"), parent); }
QWidget* makeBumpersCard(AppServices&, QWidget* parent) { return placeholderCard(QStringLiteral("Bumpers & idents"), parent); }

}  // namespace studio
