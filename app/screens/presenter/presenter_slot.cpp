/*
 * Fills the studio's presenter slot with the panel, or with a placeholder card when the presenter
 * or song library is absent.
 */
#include "screens/presenter/presenter_panel.h"
#include "screens/studio/studio_slots.h"
#include "ui/shell/app_services.h"

namespace studio {

QWidget* makePresenterPanel(AppServices& services, QWidget* parent) {
    if (!services.presenter || !services.songs) return placeholderCard(QStringLiteral("Presenter"), parent);
    return new PresenterPanel(services, parent);
}

}  // namespace studio
