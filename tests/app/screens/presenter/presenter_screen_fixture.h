// The presenter screens over the real controller, engine (recording core stand-in) and song
// library, with the file dialog answered by the test.
#pragma once

#include "app/services/graphics/presenter_controller/controller_fixture.h"
#include "screens/presenter/presenter_files.h"
#include "services/graphics/presenter/song_library.h"
#include "ui/kit/notice.h"
#include "ui/shell/app_services.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

class PresenterScreenTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_TRUE(waitFor(songs.load()));
        services.studio = f.studio.get();
        services.engine = f.engine.get();
        services.settings = &f.settings;
        services.presenter = controller.get();
        services.songs = &songs;
        services.clock = &f.clock;
        services.diagnostics = &f.diagnostics;
    }

    void TearDown() override {
        window.reset();
        presenter_files::replaceDialog({});
        drainEvents();
        ControllerTest::TearDown();
    }

    // Shows `content` in a window of its own with a notice host, and returns it.
    template <typename W>
    W* show(W* content) {
        window = std::make_unique<QWidget>();
        window->resize(560, 1400);
        content->setParent(window.get());
        content->resize(560, 1400);
        notices = new NoticeHost(f.clock, window.get());
        window->show();
        window->activateWindow();
        pump();
        return content;
    }

    // Lets queued redraws, drawings and the engine's mirroring finish.
    void pump() {
        drainEvents();
        settle();
        drainEvents();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* found = window ? window->findChild<T*>(name) : nullptr;
        EXPECT_TRUE(found) << "no control " << name.toStdString();
        return found;
    }
    bool has(const QString& name) const {
        QWidget* w = window ? window->findChild<QWidget*>(name) : nullptr;
        return w && !w->isHidden();
    }

    void click(const QString& name) {
        QWidget* w = find(name);
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton);
        pump();
    }

    // With FENNIX_PRESENTER_SHOTS set to a folder, saves the window there (for looking at it).
    void saveShot(const QString& name) {
        const QString folder = qEnvironmentVariable("FENNIX_PRESENTER_SHOTS");
        if (folder.isEmpty() || !window) return;
        pump();
        window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    // The file dialog answers with these paths.
    void answerDialog(const QStringList& paths) {
        presenter_files::replaceDialog([this, paths](QWidget*, const presenter_files::OpenRequest& request) {
            lastRequest = request;
            return paths;
        });
    }

    SongLibrary songs;
    AppServices services;
    std::unique_ptr<QWidget> window;
    NoticeHost* notices = nullptr;
    presenter_files::OpenRequest lastRequest;
};
