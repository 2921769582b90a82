// Renders every screen of the gallery, and the kit, in both themes and both languages to PNG
// files: <build>/screenshots/<screen>-<dark|light>-<en|fr>.png. Usage: fennix_screenshots [folder]
#include "screens/gallery.h"
#include "services/account/app_lock.h"
#include "services/account/session.h"
#include "services/engine/clock.h"
#include "services/store/diagnostics.h"
#include "services/store/settings.h"
#include "tests/app/screens/gallery_world.h"
#include "tests/app/screens/kit_sampler.h"
#include "tests/app/screens/screenshot_index.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/notice.h"
#include "ui/text/app_locale.h"
#include "ui/text/strings.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/app_style.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <cstdio>

namespace {

void settle(int ms = 220) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool save(QWidget* widget, const QString& path) {
    settle();
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

// Grabs the dialog a kit call opens, then dismisses it.
void grabNextDialog(const QString& path) {
    QTimer::singleShot(150, [path] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            save(dialog, path);
            dialog->reject();
        }
    });
}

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

    // A whole studio in a private profile, never destroyed: the core ends with the process.
    auto* world = new GalleryWorld;
    if (!world->engineReady()) std::fprintf(stderr, "gallery: the engine did not start; monitors stay dark\n");
    AppServices& services = world->services();

    int failures = 0;
    for (const char* themeName : {"dark", "light"}) {
        theme::apply(app, QLatin1String(themeName) == QLatin1String("dark") ? DeckColors::dark() : DeckColors::light());
        for (const char* lang : {"en", "fr"}) {
            AppLocale::instance().set(QString::fromLatin1(lang));
            const QString suffix = QStringLiteral("-%1-%2.png").arg(QLatin1String(themeName), QLatin1String(lang));
            QList<GalleryEntry> entries = galleryScreens();
            entries.append({QStringLiteral("kit"), [](AppServices&) { return makeKitSampler(); }});
            for (const GalleryEntry& entry : entries) {
                QWidget* page = entry.make(services);
                page->setAttribute(Qt::WA_StyledBackground);
                page->resize(entry.size);
                page->show();
                if (entry.name == QLatin1String("kit")) {
                    auto* notices = new NoticeHost(Clock::system(), page);
                    notices->show(t("No internet connection — connect to Wi-Fi or mobile data, then try again."), true);
                }
                if (!save(page, folder + QLatin1Char('/') + entry.name + suffix)) ++failures;
                delete page;
            }
            grabNextDialog(folder + QStringLiteral("/dialog-confirm") + suffix);
            ui::confirmDestructive(nullptr, QStringLiteral("End broadcast"), QStringLiteral("End broadcast"),
                        QStringLiteral("End the current broadcast before switching channels."));
            grabNextDialog(folder + QStringLiteral("/dialog-prompt") + suffix);
            ui::promptText(nullptr, QStringLiteral("Main camera"), QStringLiteral("Rename"));
        }
    }

    // The index page: every screen's four pictures side by side.
    QStringList order;
    for (const GalleryEntry& entry : galleryScreens()) order.append(entry.name);
    order << QStringLiteral("kit") << QStringLiteral("dialog-confirm") << QStringLiteral("dialog-prompt");
    const bool indexWritten = screenshots::writeIndex(folder, order);
    std::printf("%s %s/index.html\n", indexWritten ? "wrote" : "FAILED", folder.toUtf8().constData());
    if (!indexWritten) ++failures;
    return failures == 0 ? 0 : 1;
}
