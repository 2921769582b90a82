/*
 * Waits for the engine's asynchronous start through a watcher owned by the page, then reports back
 * on the page.
 */
#include "screens/sources_scenes/source_start.h"

#include "services/engine/engine.h"
#include "ui/kit/notice.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

void startSourceFrom(QWidget* page, Engine& engine, const SourcePtr& source, std::function<void()> then) {
    QPointer<QWidget> alive(page);
    auto* watcher = new QFutureWatcher<std::optional<QString>>(page);
    // With the page as context object, the connection ends when the page is destroyed.
    QObject::connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, page,
                     [alive, watcher, then = std::move(then)] {
                         watcher->deleteLater();
                         if (!alive) return;
                         if (const std::optional<QString> error = watcher->result(); error && alive->isVisible())
                             ui::showSnack(alive, *error, true);
                         if (then) then();
                     });
    // Set after connecting, so that even a start that finishes immediately is reported.
    watcher->setFuture(engine.startSource(source));
}
