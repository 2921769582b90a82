#include "screens/studio/studio_slots.h"

namespace studio {

QWidget* makePresenterPanel(AppServices&, QWidget* parent) { return placeholderCard(QStringLiteral("Presenter"), parent); }

}  // namespace studio
