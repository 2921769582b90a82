// Renders every screen of the gallery, and the kit, in both themes and both languages to PNG
// files: <build>/screenshots/<screen>-<dark|light>-<en|fr>.png. Usage: fennix_screenshots [folder]
#include "screens/gallery.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "services/store/studio_library.h"
#include "tests/app/screens/gallery_world.h"
#include "tests/app/screens/kit_sampler.h"
#include "tests/app/screens/screenshot_index.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/notice.h"
#include "ui/monitor_view/monitor_view.h"
#include "ui/text/strings.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_style.h"

#include <QApplication>
#include <QMouseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Lets the page come to rest, asleep while nothing happens (the suite runs beside it).
void settle(int ms = 220) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* widget, const QString& path) {
    settle();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

bool allBlack(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) > 8 || qGreen(line[x]) > 8 || qBlue(line[x]) > 8) return false;
    }
    return true;
}

// The scene a programme or preview monitor shows now.
ScenePtr sceneOf(const MonitorView* m, AppServices& services) {
    if (!services.studio) return nullptr;
    return m->params().kind == 0 ? services.studio->programScene() : services.studio->previewScene();
}

// The programme and preview monitors on the page that show one of the gallery studio's picture
// scenes ("Starting soon" on programme, "Be right back" on preview: pictures drawn by the core
// itself, no device needed) must show a picture that is not all black. A page that prepared
// another scene (a camera this machine does not have) is not held to it. Waits for their first
// pictures; false (and says which) when one stays empty or black.
bool monitorsShowPictures(QWidget* page, const QString& name, AppServices& services) {
    QList<MonitorView*> monitors;
    for (MonitorView* m : page->findChildren<MonitorView*>())
        if (m->isVisible() && (m->params().kind == 0 || m->params().kind == 1)) monitors.append(m);
    // Read afresh every time: a page may prepare its own scene a moment after it is shown.
    const auto heldToIt = [&services](const MonitorView* m) {
        const ScenePtr scene = sceneOf(m, services);
        return scene && (scene->name() == QLatin1String("Starting soon") || scene->name() == QLatin1String("Be right back"));
    };
    const auto fine = [&](const MonitorView* m) {
        return !heldToIt(m) || (!m->image().isNull() && !allBlack(m->image()));
    };
    QDeadlineTimer deadline(10000);
    while (!std::all_of(monitors.begin(), monitors.end(), fine) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    bool ok = true;
    for (const MonitorView* m : monitors) {
        if (fine(m)) continue;
        std::printf("FAILED %s: the %s monitor (%s) is %s\n", name.toUtf8().constData(),
                    m->params().kind == 0 ? "programme" : "preview", sceneOf(m, services)->name().toUtf8().constData(),
                    m->image().isNull() ? "empty" : "all black");
        ok = false;
    }
    return ok;
}

// Opens a kit dialog with `open` (which returns once the dialog is closed), grabs it once it is
// modal and closes it. A dialog that never turns modal is closed all the same and counts as a
// failure, so nothing waits for a hand to close it.
bool grabDialog(const QString& path, const std::function<void()>& open) {
    bool seen = false;
    bool saved = false;
    QDeadlineTimer deadline(10000);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!seen) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                seen = true;
                saved = save(dialog, path);
                dialog->reject();
                return;
            }
        }
        if (seen || deadline.hasExpired()) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        }
    });
    poll.start();
    open();
    poll.stop();
    if (!seen) std::printf("FAILED %s: the dialog never became modal\n", path.toUtf8().constData());
    return seen && saved;
}

// The settings page as it stays open through a switch to the other theme, chosen on its own
// appearance control, scrolled to the audio devices and the appearance choice:
// <folder>/settings-live-switch-<new theme>-<lang>.png.
bool saveAfterThemeSwitch(GalleryWorld& world, QWidget* page, const QString& folder, const char* themeName,
                          const char* lang) {
    const bool wasDark = QLatin1String(themeName) == QLatin1String("dark");
    const QString path = folder + QStringLiteral("/settings-live-switch-%1-%2.png")
                                      .arg(QLatin1String(wasDark ? "light" : "dark"), QLatin1String(lang));
    bool ok = world.chooseTheme(page, wasDark ? ThemeMode::light : ThemeMode::dark);
    if (ok) {
        auto* area = page->findChild<QScrollArea*>();
        auto* devices = page->findChild<QWidget*>(QStringLiteral("capture-device"));
        if (area && area->widget() && devices)
            area->verticalScrollBar()->setValue(devices->mapTo(area->widget(), QPoint(0, 0)).y() - 80);
        ok = save(page, path);
    } else {
        std::printf("FAILED %s: the appearance control did not switch the theme\n", path.toUtf8().constData());
    }
    world.startTheme(wasDark ? ThemeMode::dark : ThemeMode::light);
    return ok;
}

// The page with a control focused from the keyboard, `presses` Tab presses from the start of its
// focus chain: <folder>/<screen>-keyboard-focus-<theme>-<lang>.png.
bool saveWithKeyboardFocus(QWidget* page, const QString& path, int presses) {
    page->activateWindow();
    QDeadlineTimer deadline(30000);
    while (!page->isActiveWindow() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (QWidget* start = QApplication::focusWidget()) start->clearFocus();
    for (int i = 0; i < presses; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : page, Qt::Key_Tab);
    }
    const bool focused = QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget());
    if (!focused) std::printf("FAILED %s: Tab focused nothing on the page\n", path.toUtf8().constData());
    const bool ok = save(page, path);
    if (QWidget* last = QApplication::focusWidget()) last->clearFocus();
    // The mouse the last input again, as for every other picture: a focus a later page gives
    // shows no ring there.
    const QPointF corner(0, 0);
    QMouseEvent press(QEvent::MouseButtonPress, corner, page->mapToGlobal(corner), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, corner, page->mapToGlobal(corner), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(page, &press);
    QApplication::sendEvent(page, &release);
    return focused && ok;
}

// Screens shown once more with a control focused from the keyboard, and how many Tab presses
// reach it.
const struct { const char* screen; int presses; } kKeyboardFocused[] = {{"channel-picker", 4}, {"studio-wide", 3}};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::installAppStyle(app);
    if (const QString problems = theme::registerAppFonts(QApplication::applicationDirPath()); !problems.isEmpty()) {
        std::fprintf(stderr, "fonts: %s\n", problems.toUtf8().constData());
    }
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(folder);

    int failures = 0;
    // A whole studio in a private profile, never destroyed: the core ends with the process.
    auto* world = new GalleryWorld;
    if (!world->engineReady()) {
        std::printf("FAILED the engine is not ready; monitors stay dark\n");
        ++failures;
    }
    AppServices& services = world->services();

    for (const char* themeName : {"dark", "light"}) {
        world->startTheme(QLatin1String(themeName) == QLatin1String("dark") ? ThemeMode::dark : ThemeMode::light);
        for (const char* lang : {"en", "fr"}) {
            world->startLanguage(QString::fromLatin1(lang));
            const QString suffix = QStringLiteral("-%1-%2.png").arg(QLatin1String(themeName), QLatin1String(lang));
            QList<GalleryEntry> entries = galleryScreens();
            entries.append({QStringLiteral("kit"), [](AppServices&) { return makeKitSampler(); }});
            for (const GalleryEntry& entry : entries) {
                world->restorePreview();
                QWidget* page = entry.make(services);
                page->setAttribute(Qt::WA_StyledBackground);
                page->resize(entry.size);
                page->show();
                if (entry.name == QLatin1String("kit")) {
                    auto* notices = new NoticeHost(Clock::system(), page);
                    notices->show(t("No internet connection — connect to Wi-Fi or mobile data, then try again."), true);
                }
                if (!monitorsShowPictures(page, entry.name + suffix, services)) ++failures;
                if (!save(page, folder + QLatin1Char('/') + entry.name + suffix)) ++failures;
                if (entry.name == QLatin1String("settings") && !saveAfterThemeSwitch(*world, page, folder, themeName, lang))
                    ++failures;
                for (const auto& focused : kKeyboardFocused) {
                    if (entry.name != QLatin1String(focused.screen)) continue;
                    const QString path = folder + QLatin1Char('/') + entry.name + QStringLiteral("-keyboard-focus") + suffix;
                    if (!saveWithKeyboardFocus(page, path, focused.presses)) ++failures;
                }
                delete page;
            }
            if (!grabDialog(folder + QStringLiteral("/dialog-confirm") + suffix, [] {
                    ui::confirmDestructive(nullptr, QStringLiteral("End broadcast"), QStringLiteral("End broadcast"),
                                QStringLiteral("End the current broadcast before switching channels."));
                }))
                ++failures;
            if (!grabDialog(folder + QStringLiteral("/dialog-prompt") + suffix,
                            [] { ui::promptText(nullptr, QStringLiteral("Main camera"), QStringLiteral("Rename")); }))
                ++failures;
        }
    }

    // The index page: every screen's four pictures side by side.
    QStringList order;
    for (const GalleryEntry& entry : galleryScreens()) {
        order.append(entry.name);
        if (entry.name == QLatin1String("settings")) order.append(QStringLiteral("settings-live-switch"));
        for (const auto& focused : kKeyboardFocused)
            if (entry.name == QLatin1String(focused.screen)) order.append(entry.name + QStringLiteral("-keyboard-focus"));
    }
    order << QStringLiteral("kit") << QStringLiteral("dialog-confirm") << QStringLiteral("dialog-prompt");
    const bool indexWritten = screenshots::writeIndex(folder, order);
    std::printf("%s %s/index.html\n", indexWritten ? "wrote" : "FAILED", folder.toUtf8().constData());
    if (!indexWritten) ++failures;
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
