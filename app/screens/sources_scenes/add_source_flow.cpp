/*
 * Leads from choosing a source type to editing the new source. addSourceFlow shows the sheet and
 * turns the tapped index back into a type, addChosenSource creates the source in the studio
 * library, and editSource pushes the editor and waits for its page to be destroyed. The result
 * travels back through callbacks, since the sheet and the editor both outlast the calls that open
 * them.
 */
#include "screens/sources_scenes/add_source_flow.h"

#include "screens/page_links.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "screens/sources_scenes/source_kinds.h"
#include "services/store/studio_library.h"
#include "ui/text/strings.h"

#include <QPointer>

namespace source_editor {

QString addSourceSheetTitle() { return t("Add a source"); }

// Rows must keep the order and number of offeredSourceTypes(), because addSourceFlow uses the
// tapped row's index to look up the type there.
QList<SheetRow> addSourceSheetRows() {
    QList<SheetRow> rows;
    for (const OfferedSourceType& offered : offeredSourceTypes())
        rows.append({QStringLiteral("addSource:") + sourceTypeName(offered.type), sourceTypeIcon(offered.type),
                     t(sourceTypeLabel(offered.type)), t(offered.description)});
    return rows;
}

void addSourceFlow(AppServices& services, QWidget* context, std::function<void(SourcePtr)> done) {
    // The sheet answers later, when the calling widget may be gone; the pointer then reads null
    // and addChosenSource finishes with null.
    QPointer<QWidget> alive(context);
    AppServices* s = &services;
    ChoiceSheet::ask(context, addSourceSheetTitle(), addSourceSheetRows(), [s, alive, done](std::optional<int> index) {
        std::optional<SourceType> type;
        if (index && *index >= 0 && *index < offeredSourceTypes().size()) type = offeredSourceTypes()[*index].type;
        addChosenSource(*s, alive, type, done);
    });
}

void addChosenSource(AppServices& services, QWidget* context, std::optional<SourceType> type,
                     std::function<void(SourcePtr)> done) {
    auto finish = [done](SourcePtr source) {
        if (done) done(std::move(source));
    };
    if (!type || !context || !services.studio) return finish(nullptr);
    if (*type == SourceType::remoteCamera) {
        pages::openRemoteCameraPairing(services, context);
        return finish(nullptr);
    }
    // The source joins the library before its editor opens, so it is reported through `done`
    // however the editor is closed.
    const SourcePtr source = services.studio->addSource(*type, newSourceConfig(*type));
    editSource(services, context, source, [finish, source] { finish(source); });
}

void editSource(AppServices& services, QWidget* context, const SourcePtr& source, std::function<void()> closed) {
    if (!source) {
        if (closed) closed();
        return;
    }
    auto* page = new SourceEditorScreen(services, source);
    // Connected without a context object, so `closed` runs even if the calling widget has gone. It
    // runs during the page's destruction and must not use the page.
    if (closed) QObject::connect(page, &QObject::destroyed, [closed] { closed(); });
    pages::push(context, page);
}

}  // namespace source_editor
