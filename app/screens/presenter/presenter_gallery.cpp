/*
 * Supplies the gallery's presenter pages: the panel on each of its tabs, the song editor, the hymn
 * picker and the overlays page. Each entry pairs a name with a function that builds a new page
 * from the services when called. Builders check the services they need first and return a plain
 * label when one is absent. The panel pages go through panel(), then adjust the result by finding
 * widgets by object name.
 */
#include "screens/gallery.h"

#include "screens/presenter/hymn_picker.h"
#include "screens/presenter/lower_third_panel.h"
#include "screens/presenter/overlays_screen.h"
#include "screens/presenter/presenter_panel.h"
#include "screens/presenter/song_editor_screen.h"
#include "services/graphics/presenter/song_library.h"
#include "services/graphics/presenter_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Checked before anything is built, because PresenterPanel dereferences the presenter while it is
// being constructed and someSong() dereferences the library.
bool ready(const AppServices& s) { return s.presenter && s.songs && s.studio; }

QWidget* missing(const QString& what) {
    return new QLabel(QStringLiteral("The gallery has no presenter services for ") + what + u'.');
}

// The panel on one of its tabs, with its lower-third part on one of its own tabs, as wide as the
// studio's right-hand column shows it in a window of the page's width (seven twentieths).
QWidget* panel(AppServices& s, PresenterPanel::Tab tab, int lowerThirdTab) {
    if (!ready(s)) return missing(QStringLiteral("the presenter panel"));
    auto* page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Stretch 13 here against 7 for the scroll area gives the 7/20 share: in a page 1152 wide the
    // column gets about 403 pixels.
    row->addStretch(13);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("studio-right-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    auto* margins = new QVBoxLayout(column);
    margins->setContentsMargins(10, 4, 20, 32);
    auto* p = new PresenterPanel(s);
    p->showTab(tab);
    // The inner tab bar is reached by object name; if that name changes, the page still opens but
    // stays on its first lower-third tab.
    if (auto* tabs = p->findChild<QTabBar*>(QStringLiteral("lt-tabs"))) tabs->setCurrentIndex(lowerThirdTab);
    margins->addWidget(p);
    margins->addStretch(1);
    scroll->setWidget(column);
    // Has to follow setWidget(), which switches the content's background filling on.
    scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);
    p->setAutoFillBackground(false);  // the card shows through
    row->addWidget(scroll, 7);
    return page;
}

// The Bible tab with the results of a search of the text.
QWidget* bibleResults(AppServices& s) {
    QWidget* page = panel(s, PresenterPanel::bible, 1);
    // While the translation is still loading, the Bible tab holds a spinner instead of its search
    // field, so the lookup can come back null and the page opens without results.
    if (auto* search = page->findChild<QLineEdit*>(QStringLiteral("bible-search"))) search->setText(QStringLiteral("shepherd"));
    return page;
}

// Needs a library, so callers test ready() first. An empty library is asked for a new song, so the
// editor has one to open.
SongPtr someSong(AppServices& s) {
    const QList<SongPtr> songs = s.songs->songs();
    if (!songs.isEmpty()) return songs.first();
    return s.songs->create();
}

}  // namespace

QList<GalleryEntry> presenterGallery() {
    return {
        {QStringLiteral("presenter-panel-songs"), [](AppServices& s) { return panel(s, PresenterPanel::songs, 0); }},
        {QStringLiteral("presenter-panel-bible"), [](AppServices& s) { return panel(s, PresenterPanel::bible, 1); }},
        {QStringLiteral("presenter-panel-bible-results"), bibleResults},
        {QStringLiteral("presenter-panel-graphics"), [](AppServices& s) { return panel(s, PresenterPanel::graphics, 2); }},
        // The ticker in the smallest window the studio is laid out for, its column scrolled to it.
        {QStringLiteral("presenter-panel-ticker-small"),
         [](AppServices& s) {
             QWidget* page = panel(s, PresenterPanel::graphics, 2);
             auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("studio-right-scroll"));
             auto* ticker = page->findChild<QWidget*>(QStringLiteral("lower-third-panel"));
             // The scroll waits for the event loop, since before the page is laid out the ticker
             // has no final position. With the scroll area as context, the call is dropped if the
             // page is destroyed first; the ticker lies inside it and goes with it.
             if (scroll && ticker)
                 QTimer::singleShot(0, scroll, [scroll, ticker] { scroll->ensureWidgetVisible(ticker, 0, 0); });
             return page;
         },
         QSize(1152, 648)},
        {QStringLiteral("song-editor"),
         [](AppServices& s) -> QWidget* {
             // The lambda names its return type because its two returns have different pointer
             // types.
             if (!ready(s)) return missing(QStringLiteral("the song editor"));
             return new SongEditorScreen(s, someSong(s));
         }},
        {QStringLiteral("hymn-picker"),
         [](AppServices& s) -> QWidget* {
             if (!ready(s)) return missing(QStringLiteral("the hymnal"));
             return new HymnPicker(*s.songs, nullptr);
         }},
        {QStringLiteral("overlays"),
         [](AppServices& s) -> QWidget* {
             if (!s.studio) return missing(QStringLiteral("the overlays page"));
             return new OverlaysScreen(s);
         }},
    };
}
