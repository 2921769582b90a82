// The studio's picture sources: whether each capture runs, switches to start and stop them,
// a tap opens the source's editor, and "Add a source".
#pragma once

#include "models/source_def.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

class QVBoxLayout;

class SourcesScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit SourcesScreen(AppServices& services, QWidget* parent = nullptr);

    // Rebuilds the list when what it shows changed (or always with `force`).
    void rebuild(bool force = false);

private:
    QString shownState() const;
    QWidget* card(const SourcePtr& source);
    void setRunning(const SourcePtr& source, bool on);

    AppServices& services_;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QString shown_;
};
