#pragma once

#include "ui/shell/app_services.h"

class QWidget;

// The cards the studio screen places in its layouts, each made by the folder that builds it.
// The studio screen makes a fresh card for each layout it builds.
namespace studio {

QWidget* makeSceneStrip(AppServices& services, QWidget* parent);
QWidget* makeMediaDeckCard(AppServices& services, QWidget* parent);
QWidget* makeOverlaysCard(AppServices& services, QWidget* parent);
QWidget* makeBumpersCard(AppServices& services, QWidget* parent);
QWidget* makePresenterPanel(AppServices& services, QWidget* parent);

// A card that stands in for one not built yet: its section title and a line saying so.
QWidget* placeholderCard(const QString& title, QWidget* parent);

}  // namespace studio
