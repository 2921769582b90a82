// The ticker's items and the lower third's design, colour and logo.
#include "services/graphics/presenter_controller.h"

#include "services/engine/engine.h"
#include "services/graphics/overlay_renderer/overlay_renderer.h"
#include "services/store/studio_library.h"

QList<TickerItem> PresenterController::tickerItems() const {
    const SourcePtr ticker = firstOfType(SourceType::ticker);
    // The list is read from the ticker's stored config on every call, so nothing is cached here;
    // with no ticker source it is empty.
    return ticker ? ticker_items::fromConfig(ticker->config.value("items")) : QList<TickerItem>();
}

bool PresenterController::tickerOnAir() const {
    const SourcePtr ticker = firstOfType(SourceType::ticker);
    // The visible flag alone is not enough: a ticker marked visible whose list holds no items
    // counts as off air.
    return ticker && ticker->get<bool>("visible", false) && !tickerItems().isEmpty();
}

QString PresenterController::lowerThirdStyle() const {
    const SourcePtr lowerThird = firstOfType(SourceType::lowerThird);
    // The design is normalized on reading because setLowerThirdStyle stores its argument just as
    // it comes.
    return OverlayRenderer::normalizeDesign(lowerThird ? lowerThird->get<QString>("style", kLowerThirdStyle)
                                                       : kLowerThirdStyle);
}

qint64 PresenterController::lowerThirdColor() const {
    const SourcePtr lowerThird = firstOfType(SourceType::lowerThird);
    return lowerThird ? lowerThird->get<qint64>("argb", kLowerThirdArgb) : kLowerThirdArgb;
}

QString PresenterController::lowerThirdLogoPath() const {
    const SourcePtr lowerThird = firstOfType(SourceType::lowerThird);
    return lowerThird ? lowerThird->get<QString>("logoPath", QString()) : QString();
}

void PresenterController::addTickerItem(const QString& text, const QString& title) {
    // Blank text, such as three spaces, returns before any source is looked up or edited; a blank
    // title is accepted.
    if (text.trimmed().isEmpty()) return;
    const SourcePtr ticker = tickerSource();
    QList<TickerItem> items = tickerItems();
    items.append({text.trimmed(), title.trimmed()});
    // The list is written back whole, and adding an item also turns the ticker on, even one that
    // was hidden.
    library_.editSource(ticker, [&](SourceDef& s) {
        s.config.insert("items", ticker_items::toConfig(items));
        s.config.insert("visible", true);
    });
    notify();
}

void PresenterController::removeTickerItem(int index) {
    const SourcePtr ticker = tickerSource();
    QList<TickerItem> items = tickerItems();
    if (index < 0 || index >= items.size()) return;
    items.removeAt(index);
    library_.editSource(ticker, [&](SourceDef& s) {
        s.config.insert("items", ticker_items::toConfig(items));
        // Visibility follows what is left: removing one of two items writes true, removing the
        // last one writes false.
        s.config.insert("visible", !items.isEmpty());
    });
    notify();
}

void PresenterController::setLowerThirdStyle(const QString& style) {
    const SourcePtr lowerThird = lowerThirdSource();
    library_.editSource(lowerThird, [&](SourceDef& s) { s.config.insert("style", style); });
    // In full screen mode the style is only stored; the colour and logo setters notify in either
    // mode.
    if (mode_ != PresenterMode::lowerThird) return;
    notify();
    // Off air the strip is staged again with the new style; while live this step is left out.
    if (!live_) stageLowerThird(lowerThird);
}

void PresenterController::setLowerThirdColor(qint64 argb) {
    const SourcePtr lowerThird = lowerThirdSource();
    library_.editSource(lowerThird, [&](SourceDef& s) { s.config.insert("argb", argb); });
    notify();
    if (!live_) stageLowerThird(lowerThird);
}

void PresenterController::setLowerThirdLogo(const std::optional<QString>& path) {
    const SourcePtr lowerThird = lowerThirdSource();
    // No path is stored as an empty string, which is also what lowerThirdLogoPath answers when
    // there is no lower third.
    library_.editSource(lowerThird, [&](SourceDef& s) { s.config.insert("logoPath", path.value_or(QString())); });
    notify();
    if (!live_) stageLowerThird(lowerThird);
}
