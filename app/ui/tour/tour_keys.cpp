/*
 * Marks controls with a dynamic property holding the key's name and finds them again by searching
 * the widget tree, so the tour needs no pointers to the screen's controls.
 */
#include "ui/tour/tour_keys.h"

#include <QWidget>

namespace {
constexpr const char* kProperty = "tourKey";
}

// These names are what is stored and compared, so two keys must never share one.
QString tourKeyName(TourKey key) {
    switch (key) {
    case TourKey::program: return QStringLiteral("program");
    case TourKey::goLive: return QStringLiteral("goLive");
    case TourKey::scenes: return QStringLiteral("scenes");
    case TourKey::sources: return QStringLiteral("sources");
    case TourKey::overlays: return QStringLiteral("overlays");
    case TourKey::audio: return QStringLiteral("audio");
    case TourKey::media: return QStringLiteral("media");
    case TourKey::record: return QStringLiteral("record");
    case TourKey::about: return QStringLiteral("about");
    }
    return {};
}

void attachTourKey(QWidget* control, TourKey key) {
    if (control) control->setProperty(kProperty, tourKeyName(key));
}

QWidget* tourTarget(QWidget* root, TourKey key) {
    if (!root) return nullptr;
    const QString name = tourKeyName(key);
    const auto candidates = root->findChildren<QWidget*>();
    for (QWidget* w : candidates) {
        // Several controls may bear the same key, for instance in alternative layouts: the first
        // visible one found wins.
        if (w->property(kProperty).toString() == name && w->isVisible()) return w;
    }
    return nullptr;
}
