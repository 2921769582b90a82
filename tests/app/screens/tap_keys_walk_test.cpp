// The screens' tappable cards from the keyboard: on each screen that has them, Tab reaches a card,
// and Space, Return and Enter each do what a click on it does (open its page, pick its channel,
// close its sheet with its row), as a newcomer without a mouse needs to get past the welcome page.
#include "screens/gallery.h"
#include "screens/media/file_dialogs.h"
#include "screens/sources_scenes/choice_sheet.h"
#include "tests/app/screens/gallery_world.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

enum class Press { click, space, returnKey, enter };

const char* nameOf(Press press) {
    switch (press) {
    case Press::click: return "a click";
    case Press::space: return "Space";
    case Press::returnKey: return "Return";
    case Press::enter: return "Enter";
    }
    return "";
}

// Presses Tab from the start of `page`'s focus chain until the focus reaches a card `wanted`
// takes, then presses the card as `press` says. Answers the card's name, or empty when Tab never
// reached one.
QString tabToCardAndPress(QWidget* page, const std::function<bool(QWidget*)>& wanted, Press press) {
    page->activateWindow();
    if (!pumpUntil([page] { return page->isActiveWindow(); }, 30000)) return {};
    if (QWidget* w = QApplication::focusWidget()) w->clearFocus();
    QWidget* card = nullptr;
    for (int i = 0; i < 80 && !card; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : page, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now && page->isAncestorOf(now) && wanted(now)) card = now;
    }
    if (!card) return {};
    const QString name = card->objectName();
    switch (press) {
    case Press::click: QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 4)); break;
    case Press::space: QTest::keyClick(card, Qt::Key_Space); break;
    case Press::returnKey: QTest::keyClick(card, Qt::Key_Return); break;
    case Press::enter: QTest::keyClick(card, Qt::Key_Enter, Qt::KeypadModifier); break;
    }
    return name;
}

QString windowName(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The windows shown now that were not in `before` (not counting tooltips a pointer left over a
// label may bring up).
QStringList newWindows(const QSet<QWidget*>& before) {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.contains(w) && w->windowType() != Qt::ToolTip) names.append(windowName(w));
    names.sort();
    return names;
}

void closeNewWindows(const QSet<QWidget*>& before) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible()) w->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool startsWith(QWidget* w, const char* prefix) { return w->objectName().startsWith(QLatin1String(prefix)); }

// A screen of the gallery with tappable cards, the card Tab is to reach on it, and what shows
// whether a press did anything (read after the press; the same text before it means nothing
// happened). Pages a card opens show as windows of their own (no navigator): they are part of it.
struct ScreenCase {
    const char* screen;
    std::function<bool(QWidget*)> card;
    std::function<QString(QWidget* page, const QString& card)> state;
};

// The channel picker's check mark: on the tile that was pressed, or where.
QString checkedTile(QWidget* page, const QString& pressed) {
    for (QWidget* tile : page->findChildren<QWidget*>())
        if (tile->objectName().startsWith(QLatin1String("channel-tile-")) &&
            tile->findChild<QWidget*>(QStringLiteral("channel-check")))
            return tile->objectName() == pressed ? QStringLiteral("the pressed channel is selected")
                                                  : QStringLiteral("selected: ") + tile->objectName();
    return QStringLiteral("none selected");
}

QString nothing(QWidget*, const QString&) { return {}; }

class TapKeysWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world_ = new GalleryWorld; }
    static GalleryWorld* world_;
};

GalleryWorld* TapKeysWalk::world_ = nullptr;

TEST_F(TapKeysWalk, SpaceReturnAndEnterOnACardDoWhatAClickDoes) {
    const ScreenCase cases[] = {
        {"welcome", [](QWidget* w) { return startsWith(w, "welcome-sign-in"); }, nothing},
        {"welcome", [](QWidget* w) { return startsWith(w, "welcome-manual"); }, nothing},
        {"channel-picker",
         [](QWidget* w) { return startsWith(w, "channel-tile-") && !w->findChild<QWidget*>(QStringLiteral("channel-check")); },
         checkedTile},
        {"scene-add-sheet", [](QWidget* w) { return startsWith(w, "addLayer:gallery-camera"); },
         [](QWidget* page, const QString&) {
             return page->isVisible() ? QStringLiteral("open") : QStringLiteral("closed with row %1").arg(page->property("chosen").toInt());
         }},
        {"sources", [](QWidget* w) { return startsWith(w, "source:"); }, nothing},
        {"scenes", [](QWidget* w) { return startsWith(w, "scene:"); }, nothing},
        {"bumpers", [](QWidget* w) { return startsWith(w, "bumper-card-"); }, nothing},
        {"about", [](QWidget* w) { return startsWith(w, "about-diagnostics"); }, nothing},
    };
    QHash<QString, GalleryEntry> entries;
    for (const GalleryEntry& entry : galleryScreens()) entries.insert(entry.name, entry);
    for (const ScreenCase& c : cases) {
        ASSERT_TRUE(entries.contains(QLatin1String(c.screen))) << c.screen;
        QString byClick;
        for (Press press : {Press::click, Press::space, Press::returnKey, Press::enter}) {
            const std::string where = std::string(c.screen) + ", " + nameOf(press);
            world_->restorePreview();
            QSet<QWidget*> before;
            for (QWidget* w : QApplication::topLevelWidgets()) before.insert(w);
            QPointer<QWidget> page = entries.value(QLatin1String(c.screen)).make(world_->services());
            if (auto* sheet = qobject_cast<ChoiceSheet*>(page.data()))
                QObject::connect(sheet, &ChoiceSheet::chosen, sheet, [sheet](int row) { sheet->setProperty("chosen", row); });
            page->resize(1280, 800);
            page->show();
            before.insert(page);
            const auto state = [&](const QString& card) {
                QStringList parts = newWindows(before);
                if (page) parts.prepend(c.state(page, card));
                return parts.join(QLatin1Char(';'));
            };
            QString card;
            // What shows before the press, the card not yet known.
            const QString untouched = state(QString());
            card = tabToCardAndPress(page, c.card, press);
            ASSERT_FALSE(card.isEmpty()) << where << ": Tab reaches no card";
            pumpUntil([&] { return state(card) != untouched; });
            const QString after = state(card);
            EXPECT_NE(after, untouched) << where << ": the press did nothing";
            if (press == Press::click) byClick = after;
            else EXPECT_EQ(after, byClick) << where;
            closeNewWindows(before);
            delete page.data();
        }
    }
}

// The media picker's sheet (a modal dialog of its own): each press on "Choose video or image
// files" answers as a click does.
TEST_F(TapKeysWalk, TheMediaPickerSheetAnswersSpaceReturnAndEnterAsAClick) {
    for (Press press : {Press::click, Press::space, Press::returnKey, Press::enter}) {
        QString card;
        QTimer poll;
        poll.setInterval(10);
        QDeadlineTimer deadline(30000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (deadline.hasExpired()) {
                if (sheet) sheet->reject();
                poll.stop();
                return;
            }
            if (!sheet || !sheet->isVisible()) return;
            poll.stop();
            card = tabToCardAndPress(sheet, [](QWidget* w) { return startsWith(w, "pick-files"); }, press);
            // A press that did nothing leaves the sheet open: close it so the test goes on.
            QTimer::singleShot(2000, sheet, [sheet] { sheet->reject(); });
        });
        poll.start();
        const std::optional<FileDialogs::PickKind> kind = FileDialogs::current().askPickKind(nullptr);
        EXPECT_EQ(card, QStringLiteral("pick-files")) << nameOf(press);
        EXPECT_EQ(kind, FileDialogs::PickKind::files) << nameOf(press);
    }
}

}  // namespace
