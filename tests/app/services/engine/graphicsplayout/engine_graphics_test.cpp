// The graphics control wired into the engine, over the recording core: where the ticker's
// heading plate is laid out on the overlay scene and the preview-only overlay scene, and how it
// leaves both; staged graphics going to air with a take; a new channel logo redrawing the
// graphics that use it.
#include "services/work/work_pools.h"
#include "../engine_fixture.h"

#include "support/fake_panel_server.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QThreadPool>

namespace {

// Both items carry a title, and a title is what gives a ticker its heading plate; a plain "text"
// entry gives none.
QJsonArray titledItems() {
    return QJsonArray{QJsonObject{{"title", "News"}, {"text", "Markets open higher"}},
                      QJsonObject{{"title", "Sport"}, {"text", "Home side wins the cup"}}};
}

class EngineGraphicsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f.start()); }

    // Alternates between waiting for the work pools and settling the fixture, so that work which
    // one of them starts for the other is finished too before a test looks at the result.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            work::waitForIdle();
            f.settle();
        }
    }

    // Layers added on a scene for a native source, from the recorded calls.
    int layersAddedFor(int scene, int nativeSource) const {
        // Counts recorded calls, not the layers present now: a layer that is removed and added
        // again counts twice. For what is on a scene at the moment the tests ask layersOf.
        return int(f.core.callsOf({QStringLiteral("sceneAddLayer %1 %2").arg(scene).arg(nativeSource)}).size());
    }

    EngineFixture f;
};

TEST_F(EngineGraphicsTest, TheTickerHeadingJoinsAndLeavesTheOverlayAndStagingScenes) {
    settle();
    // Scene -2 is the overlay scene and -3 the preview-only one. The counts on -2 are taken
    // relative to this number, as the seeded studio may already have layers there.
    const size_t others = f.core.layersOf(-2).size();  // the seeded studio's own overlays
    const SourcePtr ticker = f.studio->addSource(SourceType::ticker, {{"visible", true}, {"text", "Plain text"}}, "Wire");
    settle();
    const int strip = f.slot(ticker);
    ASSERT_GE(strip, 0);
    EXPECT_FALSE(f.engine->graphics().tickers().headSlot(ticker->id));
    EXPECT_EQ(f.core.layersOf(-2).size(), others + 1) << "the strip alone, from the left edge";

    // Titles bring a second native source, named after the ticker ("Wire title"), and with it a
    // second layer on the overlay scene.
    f.studio->editSource(ticker, [](SourceDef& s) { s.config.insert("items", titledItems()); });
    settle();
    ASSERT_TRUE(f.engine->graphics().tickers().headSlot(ticker->id));
    const int head = *f.engine->graphics().tickers().headSlot(ticker->id);
    EXPECT_EQ(f.core.countOf(QStringLiteral("sourceCreate overlay Wire title")), 1);
    EXPECT_EQ(f.core.layersOf(-2).size(), others + 2) << "strip and heading plate";
    EXPECT_GE(layersAddedFor(-2, head), 1);

    f.engine->stagePresenterPreview(ticker);
    EXPECT_EQ(f.core.layersOf(-3).size(), 2u) << "staged with its heading plate";
    EXPECT_EQ(layersAddedFor(-3, head), 1);

    // Forgets the earlier calls, so that the count of destroyed sources below covers this edit
    // alone.
    f.core.clearCalls();
    f.studio->editSource(ticker, [](SourceDef& s) {
        // An item without a title takes the plate away again, from the overlay scene and from the
        // staging scene, where the strip itself stays.
        s.config.insert("items", QJsonArray{QJsonObject{{"text", "Untitled"}}});
    });
    settle();
    EXPECT_FALSE(f.engine->graphics().tickers().headSlot(ticker->id));
    EXPECT_EQ(f.core.countOf(QStringLiteral("sourceDestroy %1").arg(head)), 1);
    EXPECT_EQ(f.core.layersOf(-2).size(), others + 1);
    EXPECT_EQ(f.core.layersOf(-3).size(), 1u) << "the staged heading layer left as well";
    EXPECT_TRUE(f.engine->mirror().tickerHeadLayers().isEmpty());
}

TEST_F(EngineGraphicsTest, AStagedLowerThirdGoesToAirWhenASceneIsTaken) {
    const SourcePtr lt = f.studio->addSource(SourceType::lowerThird, {{"title", "Guest"}, {"visible", false}}, "Name");
    settle();
    f.engine->stagePresenterPreview(lt);
    ASSERT_TRUE(f.engine->graphics().stagedLayers().contains(lt->id));
    // The take empties the staged layers, sets "visible" in the stored configuration and starts
    // the slide-in, all before it returns: nothing is settled between here and the checks.
    f.engine->take(f.studio->scenes().first());
    EXPECT_TRUE(f.engine->graphics().stagedLayers().isEmpty());
    EXPECT_TRUE(lt->get<bool>("visible", false));
    EXPECT_TRUE(f.engine->graphics().lowerThirds().animating(lt->id));
}

TEST_F(EngineGraphicsTest, ANewChannelLogoRedrawsTheGraphicsThatUseIt) {
    FakePanelServer server;
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The handler reads png by reference at each request, so the picture has to be encoded before
    // the logo is fetched.
    server.setHandler([&](const FakeRequest&) { return FakeResponse::json(200, png); });

    const SourcePtr lt = f.studio->addSource(SourceType::lowerThird, {{"title", "Host"}, {"visible", false}}, "Name");
    settle();
    const int slot = f.slot(lt);
    // Adding the lower third has already drawn it, so only the increase counts: exactly one more
    // push, although the graphic is hidden.
    const int pushesBefore = f.core.countOf(QStringLiteral("sourcePushRgba %1").arg(slot));

    Channel channel;
    channel.id = 7;
    channel.logoUrl = server.base() + "/logo.png";
    QFuture<bool> cached = f.engine->cacheChannelLogo(channel);
    ASSERT_TRUE(waitFor(cached, 20000));
    EXPECT_TRUE(cached.result());
    settle();
    EXPECT_EQ(f.engine->mirror().channelLogoPath(), f.engine->channelLogo().path());
    EXPECT_EQ(f.core.countOf(QStringLiteral("sourcePushRgba %1").arg(slot)), pushesBefore + 1)
        << "drawn again with the new logo";
}

}  // namespace
