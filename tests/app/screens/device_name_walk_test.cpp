// A phone pairs under a name written as rich text (bold, italics, a local picture), and another
// under a name with a right-to-left override. Each name becomes a studio source, which the walk
// puts into every scene; then every gallery screen, the pairing page, the phone's source editor
// and the scene editor's "Add to scene" sheet are read widget by widget: wherever a name shows,
// it shows as the phone sent it, with no direction control to turn it round.
#include "screens/gallery.h"
#include "screens/sources_scenes/remote_camera_screen.h"
#include "screens/sources_scenes/scene_editor_screen.h"
#include "screens/sources_scenes/source_editor_screen.h"
#include "services/remote_camera/remote_camera_frame.h"
#include "services/remote_camera/remote_camera_server.h"
#include "services/store/studio_library.h"
#include "tests/app/screens/gallery_world.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QWebSocket>
#include <gtest/gtest.h>

namespace {

bool pumpUntil(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// What a person reads where a text is shown: Qt renders a label's text (and any tooltip) as
// rich text when it looks like rich text, unless the label is told it is plain.
QString rendered(const QString& text, bool plain) {
    if (plain || !Qt::mightBeRichText(text)) return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

struct Shown {
    QString raw;
    QString read;
    QString where;
};

QString where(const QObject* o) {
    QStringList path;
    for (; o && path.size() < 4; o = o->parent())
        path.prepend(QString::fromLatin1(o->metaObject()->className()) +
                     (o->objectName().isEmpty() ? QString() : u'#' + o->objectName()));
    return path.join(QStringLiteral(" > "));
}

QList<Shown> shownTexts(QWidget* page) {
    QList<Shown> out;
    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets.prepend(page);
    for (QWidget* w : widgets) {
        if (w != page && !w->isVisibleTo(page)) continue;
        if (!w->toolTip().isEmpty()) out.append({w->toolTip(), rendered(w->toolTip(), false), where(w)});
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const bool plain = label->textFormat() == Qt::PlainText;
            const bool rich = label->textFormat() == Qt::RichText;
            out.append({label->text(), rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : rendered(label->text(), plain),
                        where(w)});
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            out.append({button->text(), button->text(), where(w)});
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            out.append({field->text(), field->text(), where(w)});
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i) out.append({combo->itemText(i), combo->itemText(i), where(w)});
        }
        if (!w->windowTitle().isEmpty() && w->isWindow()) out.append({w->windowTitle(), w->windowTitle(), where(w)});
    }
    return out;
}

class DeviceNameWalk : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // A short folder name: the name must stay within what a phone may send, whatever temporary
        // folder the runner gives.
        picture_ = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/dn-XXXXXX"));
        QImage dot(8, 8, QImage::Format_RGB32);
        dot.fill(Qt::red);
        dot.save(picture_->filePath(QStringLiteral("d.png")));
        name_ = QStringLiteral("<b>Vestry</b> <i>phone</i> <img src=\"%1\">").arg(picture_->filePath(QStringLiteral("d.png")));
        ASSERT_LE(name_.size(), RemoteCameraServer::kMaxNameLength) << "the temporary folder's path is too long: " << qPrintable(QDir::tempPath());
        world_ = new GalleryWorld;
    }
    // The world stays to the end of the process; the picture's folder goes with the suite.
    static void TearDownTestSuite() {
        delete picture_;
        picture_ = nullptr;
    }

    static QString name_;
    static QTemporaryDir* picture_;
    static GalleryWorld* world_;
};

QString DeviceNameWalk::name_;
QTemporaryDir* DeviceNameWalk::picture_ = nullptr;
GalleryWorld* DeviceNameWalk::world_ = nullptr;

// A phone pairs under `name` with the studio's own kind of server, on loopback; its source is put
// into every scene. Then every gallery screen, the pairing page, the phone's source editor and
// the scene editor's "Add to scene" sheet are read: `look` sees each text that shows `marker`.
// Answers the screens where it showed.
QStringList walkWithPhoneNamed(GalleryWorld& world, const QString& name, const QString& marker,
                               const std::function<void(const QString& screen, const Shown&)>& look) {
    AppServices& s = world.services();
    EXPECT_NE(s.studio, nullptr);
    RemoteCameraServer::Options options;
    options.port = 0;
    options.address = QHostAddress(QHostAddress::LocalHost);
    auto* server = new RemoteCameraServer(s.cameraLink, s.studio, options);
    server->start();
    EXPECT_TRUE(pumpUntil([&] { return server->isListening() && server->pairingCode(); }));
    QWebSocket phone;
    QObject::connect(&phone, &QWebSocket::connected, &phone, [&] {
        const QJsonObject hello{{"type", "hello"}, {"code", server->pairingCode().value_or(QString())}, {"name", name}};
        phone.sendTextMessage(QString::fromUtf8(QJsonDocument(hello).toJson(QJsonDocument::Compact)));
    });
    const qsizetype before = server->devices().size();
    phone.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/camera").arg(server->port())));
    EXPECT_TRUE(pumpUntil([&] { return server->devices().size() > before; }));
    phone.sendBinaryMessage(remote_camera::encodeFrame(QByteArray(16 * 9 * 4, char(0x80)), 16, 9, 3));
    const QString deviceId = server->devices().isEmpty() ? QString() : server->devices().last().deviceId;
    const SourcePtr source = s.studio->source(server->sourceOf(deviceId));
    if (!source) {
        ADD_FAILURE() << "the pairing made no source for the phone";
        return {};
    }

    // The phone is the top layer of every scene.
    for (const ScenePtr& scene : s.studio->scenes())
        s.studio->editSource(scene, [&](SceneDef& d) {
            LayerDef layer;
            layer.source = source->id;
            d.layers.append(layer);
        });

    struct Screen {
        QString name;
        std::function<QWidget*()> make;
    };
    QList<Screen> screens;
    for (const GalleryEntry& entry : galleryScreens())
        screens.append({entry.name, [&s, make = entry.make] { return make(s); }});
    screens.append({QStringLiteral("pairing page with the phone"), [server] { return new RemoteCameraScreen(server); }});
    screens.append({QStringLiteral("the phone's source editor"), [&s, source] { return new SourceEditorScreen(s, source); }});
    screens.append({QStringLiteral("scene editor's add-to-scene sheet"), [&s] {
                        auto* editor = new SceneEditorScreen(s, s.studio->scenes().first());
                        editor->addLayer();
                        return editor;
                    }});

    QStringList showing;
    for (const Screen& screen : screens) {
        QWidget* page = screen.make();
        EXPECT_NE(page, nullptr) << screen.name.toStdString();
        if (!page) continue;
        page->resize(1280, 800);
        page->show();
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        bool shown = false;
        for (const Shown& text : shownTexts(page)) {
            if (!text.raw.contains(marker, Qt::CaseInsensitive) && !text.read.contains(marker, Qt::CaseInsensitive))
                continue;
            shown = true;
            look(screen.name, text);
        }
        if (shown) showing.append(screen.name);
        delete page;
        world.restorePreview();
    }
    phone.close();
    return showing;
}

// The screens a phone's name must show on.
const QStringList kNamedOn = {QStringLiteral("sources"), QStringLiteral("scene-editor"),
                              QStringLiteral("pairing page with the phone"), QStringLiteral("the phone's source editor"),
                              QStringLiteral("scene editor's add-to-scene sheet")};

TEST_F(DeviceNameWalk, EveryScreenShowsAPhonesNameAsPlainText) {
    QStringList problems;
    const QStringList showing = walkWithPhoneNamed(*world_, name_, QStringLiteral("vestry"), [&](const QString& screen, const Shown& text) {
        // Shown as written (perhaps cut short with "…", or broken into lines in a tooltip), or as
        // markup read into a whole name.
        const QString read = QString(text.read).remove(QLatin1Char('\n')).remove(QChar::LineSeparator);
        if (text.read != text.raw && !read.contains(name_, Qt::CaseInsensitive))
            problems.append(QStringLiteral("%1: reads \"%2\" [%3]").arg(screen, text.read, text.where));
    });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    bool named = false;
    for (const SourcePtr& source : world_->services().studio->sources())
        named = named || (source->type == SourceType::remoteCamera && source->name() == name_);
    EXPECT_TRUE(named) << "the pairing made no source named after the phone";
    // The walk saw the name where it must be shown.
    for (const QString& screen : kNamedOn)
        EXPECT_TRUE(showing.contains(screen)) << screen.toStdString() << " shows no name; shown on: "
                                              << showing.join(QStringLiteral(", ")).toStdString();
}

// A phone named with a right-to-left override before "gnp.exe", so that where the override is
// obeyed the name ends "exe.png": wherever the name shows, no direction control comes with it.
TEST_F(DeviceNameWalk, EveryScreenShowsAPhonesNameInItsStoredOrder) {
    const QString overridden = QStringLiteral("Sacristy photo\u202Egnp.exe");
    QStringList problems;
    const QStringList showing =
        walkWithPhoneNamed(*world_, overridden, QStringLiteral("sacristy"), [&](const QString& screen, const Shown& text) {
            for (const QString& shown : {text.raw, text.read})
                for (QChar c : shown)
                    if ((c >= QChar(0x202A) && c <= QChar(0x202E)) || (c >= QChar(0x2066) && c <= QChar(0x2069)) ||
                        c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C))
                        problems.append(QStringLiteral("%1: U+%2 in \"%3\" [%4]")
                                            .arg(screen, QString::number(c.unicode(), 16).toUpper(), shown, text.where));
            const QString read = QString(text.read).remove(QLatin1Char('\n')).remove(QChar::LineSeparator);
            if (!read.contains(QStringLiteral("Sacristy photognp.exe"), Qt::CaseInsensitive) && !read.contains(QChar(0x2026)))
                problems.append(QStringLiteral("%1: reads \"%2\" [%3]").arg(screen, text.read, text.where));
        });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    for (const QString& screen : kNamedOn)
        EXPECT_TRUE(showing.contains(screen)) << screen.toStdString() << " shows no name; shown on: "
                                              << showing.join(QStringLiteral(", ")).toStdString();
}

// The walk's reading of a label: rich text is read as Qt draws it.
TEST(DeviceNameWalkChecks, ReadsWhatALabelDraws) {
    QLabel rich(QStringLiteral("<b>Kitchen</b> phone"));
    QLabel plain(QStringLiteral("<b>Kitchen</b> phone"));
    plain.setTextFormat(Qt::PlainText);
    rich.show();
    plain.show();
    EXPECT_EQ(shownTexts(&rich).first().read, QStringLiteral("Kitchen phone"));
    EXPECT_EQ(shownTexts(&plain).first().read, QStringLiteral("<b>Kitchen</b> phone"));
}

}  // namespace
