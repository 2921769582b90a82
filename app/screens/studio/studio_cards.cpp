/*
 * Factories that build the studio's cards and return them as plain QWidget pointers, so that the
 * studio screen and the gallery can place them without including the card classes' headers.
 */
#include "screens/studio/bumpers_card.h"
#include "screens/studio/media_deck_card.h"
#include "screens/studio/overlays_card.h"
#include "screens/studio/scene_strip.h"
#include "screens/studio/studio_slots.h"

namespace studio {

QWidget* makeSceneStrip(AppServices& services, QWidget* parent) { return new SceneStrip(services, parent); }
QWidget* makeMediaDeckCard(AppServices& services, QWidget* parent) { return new MediaDeckCard(services, parent); }
QWidget* makeOverlaysCard(AppServices& services, QWidget* parent) { return new OverlaysCard(services, parent); }
QWidget* makeBumpersCard(AppServices& services, QWidget* parent) { return new BumpersCard(services, parent); }

}  // namespace studio
