// The studio's scenes as a list: drag by the handle to reorder, see which is on air and on
// preview, take, preview, duplicate, rename or delete from the menu, tap to edit, add a scene.
#pragma once

#include "models/scene.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"

class ReorderColumn;

class ScenesScreen : public PageScaffold {
    Q_OBJECT
public:
    explicit ScenesScreen(AppServices& services, QWidget* parent = nullptr);

    void rebuild(bool force = false);
    ReorderColumn* list() const { return list_; }

    // The menu's actions, also for tests and keyboard users.
    void take(const ScenePtr& scene);
    void preview(const ScenePtr& scene);
    void duplicate(const ScenePtr& scene);
    void rename(const ScenePtr& scene);
    void remove(const ScenePtr& scene);
    void newScene();

private:
    QString shownState() const;
    QWidget* card(const ScenePtr& scene, QWidget*& handle);

    AppServices& services_;
    ReorderColumn* list_ = nullptr;
    QString shown_;
};
