// The overlays page: one row per drawn overlay, its switch on the source's "visible", and a
// studio without overlays.
#include "presenter_screen_fixture.h"
#include "screens/presenter/overlays_screen.h"
#include "ui/kit/switch.h"

#include <QLabel>

namespace {

// Checks that the overlays page takes its rows from the studio's overlay sources and that a row's
// switch writes to its source. Row widgets end their names in the source's id, which is how the
// tests reach the row of a given source. Sources added while the page is open need pump() before
// their rows can be read.
class OverlaysScreenTest : public PresenterScreenTest {};

TEST_F(OverlaysScreenTest, RowsFollowTheStudioAndSwitchesGoOnAir) {
    const QList<SourcePtr> overlays = f.studio->overlays();
    // An empty list would let the loop below pass without checking a single row.
    ASSERT_FALSE(overlays.isEmpty());
    show(new OverlaysScreen(services));
    for (const SourcePtr& s : overlays) EXPECT_TRUE(has("overlay-" + s->id)) << s->name().toStdString();

    // Neither source sets "visible", so each switch shows its type's default: on for a logo, off
    // for a lower third.
    const SourcePtr logo = f.studio->addSource(SourceType::logo, QJsonObject{{"path", "/art/bug.png"}});
    const SourcePtr strap = f.studio->addSource(SourceType::lowerThird, QJsonObject{{"subtitle", "Choir"}});
    pump();
    EXPECT_TRUE(find<Switch>("overlay-visible-" + logo->id)->isChecked()) << "a logo without \"visible\" shows on";
    EXPECT_EQ(find<QLabel>("overlay-summary-" + logo->id)->text(), "bug.png");
    EXPECT_FALSE(find<Switch>("overlay-visible-" + strap->id)->isChecked());
    EXPECT_EQ(find<QLabel>("overlay-summary-" + strap->id)->text(), "Choir");
    saveShot("overlays");

    click("overlay-visible-" + strap->id);
    EXPECT_TRUE(strap->get<bool>("visible", false)) << "switched on air directly";
    EXPECT_TRUE(find<Switch>("overlay-visible-" + strap->id)->isChecked());
}

TEST_F(OverlaysScreenTest, AStudioWithoutOverlaysShowsOnlyTheTextAndAdd) {
    emptyStudio();
    auto* screen = show(new OverlaysScreen(services));
    int rows = 0;
    // The dash in the prefix matters: "overlays-add" does not begin with "overlay-", so the add
    // button is not counted as a row.
    for (QWidget* w : screen->findChildren<QWidget*>())
        if (w->objectName().startsWith("overlay-") && !w->isHidden()) ++rows;
    EXPECT_EQ(rows, 0);
    EXPECT_TRUE(has("overlays-add"));
}

}  // namespace
