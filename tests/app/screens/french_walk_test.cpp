// Every screen of the gallery, built in French over a whole studio, read widget by widget: no
// text that the French table translates may be shown in English, nor any other text in English
// words (an error message, a text built from a count), the operator's own words stay exactly as
// stored, and no menu, button or tab text loses an "&" to a keyboard mnemonic. Pages the gallery
// shows at rest are also driven to where they show such texts: a sign-in with no panel to reach,
// a ticker entry of two lines.
#include "screens/account/login_screen.h"
#include "screens/gallery.h"
#include "services/graphics/presenter_controller.h"
#include "services/store/studio_library.h"
#include "tests/app/screens/gallery_world.h"
#include "ui/kit/pill.h"
#include "ui/text/action_text.h"
#include "ui/text/app_locale.h"
#include "ui/text/strings.h"
#include "ui/theme/app_fonts.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QSet>
#include <QTabBar>
#include <QTcpServer>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// One text a screen shows, and where.
struct Shown {
    QString text;
    QString where;
    bool mnemonicRead = false;  // Qt reads "&" in it as a mnemonic (menus, buttons, tabs)
};

// The operator's words this walk stores in the studio before it looks. Each is a key of the
// table on purpose: it must reach the screen as stored, in English, not as the key's French.
const QString kLowerThirdTitle = QStringLiteral("Live");
const QString kTickerText = QStringLiteral("Next");
// A ticker entry of two lines, in words of the operator's that are no English giveaway.
const QString kTickerLines = QStringLiteral("Parish notices\nParish choir");

// Texts that are keys of the table and rightly stay in English where they are shown:
// the operator's words above, on the screens that show them, and the texts a screen shows as
// written because its description says so. Each entry: the text, the screens (empty: any),
// and why.
struct Allowed {
    QString text;
    QStringList screens;
    const char* why;
};
const QList<Allowed>& allowed() {
    const QStringList studio{QStringLiteral("root-studio"), QStringLiteral("studio-wide"), QStringLiteral("studio-narrow")};
    const QStringList manual{QStringLiteral("manual-connection"), QStringLiteral("manual-connection-edit")};
    static const QList<Allowed> list{
        {kLowerThirdTitle, {QStringLiteral("overlays")}, "a lower third's title, the operator's words"},
        {kTickerText, {QStringLiteral("overlays")}, "a ticker's text, the operator's words"},
        {QStringLiteral("More"), studio, "the studio's menu button's tooltip, shown as written"},
        {QStringLiteral("LIVE"), studio, "the microphone fader's pill, shown as written"},
        {QStringLiteral("Clear"), {QStringLiteral("diagnostics")}, "the log page's tooltips are shown as written"},
        {QStringLiteral("Top right"), {QStringLiteral("source-editor-logo")}, "the source editor's chip options are shown as written"},
        {QStringLiteral("Bottom left"), {QStringLiteral("source-editor-logo")}, "the source editor's chip options are shown as written"},
        {QStringLiteral("Bottom right"), {QStringLiteral("source-editor-logo")}, "the source editor's chip options are shown as written"},
        {QStringLiteral("New playlist"), {QStringLiteral("media")}, "the media page looks up only its title and dialog words"},
        {QStringLiteral("Play"), {QStringLiteral("media")}, "the media page looks up only its title and dialog words"},
        {QStringLiteral("NOTICE"), {QStringLiteral("presenter-panel-graphics"), QStringLiteral("presenter-panel-ticker-small")},
         "the ticker title's hint, an example shown as written"},
        {QStringLiteral("Server URL"), manual, "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Stream key"), manual, "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Copy these from your platform: YouTube Studio, Facebook Live Producer, Twitch dashboard, or your own server."),
         manual, "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Keep the stream key secret — anyone with it can broadcast on your channel."), manual,
         "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Only rtmp:// and rtmps:// servers are supported in this version (SRT and WHIP are not)."), manual,
         "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Save & open the studio"), manual, "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Remove this destination"), manual, "the manual connection page looks up only its title and \"Name\""},
        {QStringLiteral("Repeat is off"), {}, "a playlist's repeat button's tooltips are shown as written"},
        {QStringLiteral("Repeating this playlist"), {}, "a playlist's repeat button's tooltips are shown as written"},
        {QStringLiteral("Repeating this clip"), {}, "a playlist's repeat button's tooltips are shown as written"},
        {QStringLiteral("Hearing the programme mix in your headphones"), {}, "the monitor card's subtitles are shown as written"},
        {QStringLiteral("Off — turn on with headphones to hear the mix (speakers would feed back into the mic)"), {},
         "the monitor card's subtitles are shown as written"},
    };
    return list;
}

// Widgets whose texts are shown as written whatever they say: a part of their place (`where`)
// and why.
const QList<std::pair<QString, const char*>>& allowedWidgets() {
    static const QList<std::pair<QString, const char*>> list{
        {QStringLiteral("#hymn-hymn-"), "the hymnal's titles, as the hymnal has them"},
        {QStringLiteral("#bible-result-"), "the verses, as their translation has them"},
        {QStringLiteral("#bible-translation"), "the translations' names and descriptions, as written"},
        {QStringLiteral("#pairing-failure-detail"), "the system's own words for why the pairing port could not be opened"},
    };
    return list;
}

bool isAllowedWidget(const QString& where) {
    for (const auto& [part, why] : allowedWidgets())
        if (where.contains(part)) return true;
    return false;
}

bool isAllowed(const QString& text, const QString& screen) {
    for (const Allowed& a : allowed())
        if (a.text == text && (a.screens.isEmpty() || a.screens.contains(screen))) return true;
    return false;
}

QString where(const QObject* object) {
    QStringList path;
    for (const QObject* o = object; o && path.size() < 4; o = o->parent()) {
        const QString name = o->objectName();
        path.prepend(name.isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                    : QString::fromLatin1(o->metaObject()->className()) + u'#' + name);
    }
    return path.join(QStringLiteral(" > "));
}

QString labelText(const QLabel* label) {
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
}

bool readsMnemonics(const QAbstractButton* button) {
    return qobject_cast<const QPushButton*>(button) || qobject_cast<const QToolButton*>(button) ||
           qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button);
}

// Every text of `page` a person can read: shown widgets, their tooltips, and the items of the
// menus their buttons open.
QList<Shown> shownTexts(QWidget* page) {
    QList<Shown> out;
    auto add = [&out](const QString& text, const QObject* o, bool mnemonic = false) {
        if (!text.isEmpty()) out.append({text, where(o), mnemonic});
    };
    QList<QWidget*> widgets = page->findChildren<QWidget*>();
    widgets.prepend(page);
    for (QWidget* w : widgets) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            if (menu->parentWidget() && !menu->parentWidget()->isVisibleTo(page) && menu->parentWidget() != page) continue;
            for (const QAction* action : menu->actions()) {
                add(action->text(), menu, true);
                add(action->toolTip() == ui::shownActionText(action->text()) ? QString() : action->toolTip(), menu);
            }
            continue;
        }
        if (w != page && !w->isVisibleTo(page)) continue;
        add(w->toolTip(), w);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            add(labelText(label), w);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            add(button->text(), w, readsMnemonics(button));
            if (!readsMnemonics(button)) add(button->accessibleName(), w);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            add(edit->placeholderText(), w);  // the field's text is the operator's
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            add(edit->placeholderText(), w);
        } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
            add(edit->placeholderText(), w);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            add(combo->placeholderText(), w);
            for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i), w);
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs->tabText(i), w, true);
                add(tabs->tabToolTip(i), w);
            }
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            add(box->title(), w, true);
        } else if (auto* pill = qobject_cast<Pill*>(w)) {
            add(pill->text(), w);
        } else {
            add(w->accessibleName(), w);  // widgets that paint their own text name it here
        }
    }
    return out;
}

// The table's pairs whose French differs from the English: the texts that give themselves
// away when shown untranslated. Capitals too, for headings shown in upper case.
struct Translated {
    QHash<QString, QString> exact;
    QHash<QString, QString> upper;  // key in capitals -> key
    QStringList prefixes;           // keys that a value follows ("Next: ")
    QStringList suffixes;           // keys that follow a value (" stops receiving the programme.")
};

Translated translated() {
    Translated result;
    const QHash<QString, QString>& table = strings::frenchTable();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key() == it.value()) continue;
        result.exact.insert(it.key(), it.value());
        if (it.key().toUpper() != it.value().toUpper()) result.upper.insert(it.key().toUpper(), it.key());
        if (it.key().endsWith(u' ') && it.key().trimmed().size() > 3) result.prefixes.append(it.key());
        if (it.key().startsWith(u' ') && it.key().trimmed().size() > 3) result.suffixes.append(it.key());
    }
    return result;
}

// Words that give an English text away wherever it comes from (the table or not: an error message
// composed by a service, a count built in code). None of them is a French word.
const QSet<QString>& englishWords() {
    static const QSet<QString> words{
        QStringLiteral("the"),    QStringLiteral("your"),     QStringLiteral("and"),    QStringLiteral("not"),
        QStringLiteral("cannot"), QStringLiteral("could"),    QStringLiteral("failed"), QStringLiteral("please"),
        QStringLiteral("check"),  QStringLiteral("line"),     QStringLiteral("lines"),  QStringLiteral("with"),
        QStringLiteral("from"),   QStringLiteral("this"),     QStringLiteral("that"),   QStringLiteral("is"),
        QStringLiteral("are"),    QStringLiteral("was"),      QStringLiteral("of"),     QStringLiteral("to"),
        QStringLiteral("has"),    QStringLiteral("item"),     QStringLiteral("items"),  QStringLiteral("frames"),
        QStringLiteral("slides"), QStringLiteral("loaded"),   QStringLiteral("ready"),  QStringLiteral("sent"),
        QStringLiteral("steps"),  QStringLiteral("request"),  QStringLiteral("answer"), QStringLiteral("reach"),
    };
    return words;
}

// The English words of `text`, in the order they come.
QStringList englishWordsIn(const QString& text) {
    static const QRegularExpression word(QStringLiteral(R"(\p{L}+)"));
    QStringList found;
    for (QRegularExpressionMatchIterator m = word.globalMatch(text); m.hasNext();) {
        const QString w = m.next().captured().toLower();
        if (englishWords().contains(w)) found.append(w);
    }
    return found;
}

// The pieces of a shown text that could be a key on their own.
QStringList pieces(const QString& text) {
    QStringList out{text, text.trimmed()};
    for (const QString& line : text.split(u'\n')) {
        out.append(line.trimmed());
        for (const QString& part : line.split(QStringLiteral(" \u00b7 "))) out.append(part.trimmed());
    }
    out.removeDuplicates();
    out.removeAll(QString());
    return out;
}

// What is wrong with one shown text on `screen`, or nothing. Without `keys` (in English) only
// the mnemonic is looked for.
QStringList faults(const Shown& shown, const QString& screen, const Translated* keys) {
    QStringList found;
    QString unpaired = shown.text;
    unpaired.remove(QStringLiteral("&&"));
    if (shown.mnemonicRead && unpaired.contains(u'&'))
        found.append(QStringLiteral("\"&\" read as a mnemonic in \"%1\"").arg(shown.text));
    if (!keys) return found;
    const QString text = shown.mnemonicRead ? ui::shownActionText(shown.text) : shown.text;
    for (const QString& piece : pieces(text)) {
        if (isAllowed(piece, screen)) continue;
        if (keys->exact.contains(piece)) {
            found.append(QStringLiteral("\"%1\" shown in English (French: \"%2\")").arg(piece, keys->exact.value(piece)));
        } else if (keys->upper.contains(piece) && !isAllowed(keys->upper.value(piece), screen)) {
            found.append(QStringLiteral("\"%1\" shown in English capitals").arg(piece));
        }
    }
    for (const QString& prefix : keys->prefixes)
        if (text.startsWith(prefix) && text != prefix) found.append(QStringLiteral("\"%1\" begins in English").arg(text));
    for (const QString& suffix : keys->suffixes)
        if (text.endsWith(suffix) && text != suffix) found.append(QStringLiteral("\"%1\" ends in English").arg(text));
    if (found.isEmpty() && !isAllowed(text, screen) && !isAllowedWidget(shown.where)) {
        const QStringList english = englishWordsIn(text);
        if (!english.isEmpty())
            found.append(QStringLiteral("\"%1\" is in English (\"%2\")").arg(text, english.join(QStringLiteral("\", \""))));
    }
    return found;
}

// A page the gallery shows at rest, driven to where it shows a text of its own: made and shown
// like a gallery screen, and read once `shows` holds.
struct Driven {
    GalleryEntry entry;
    std::function<bool(QWidget*)> shows;
};

// The sign-in page after a sign-in with no panel to reach (nothing listens at the address).
QWidget* signInWithoutPanel(AppServices& s) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    auto* login = new LoginScreen(s);
    login->findChild<QLineEdit*>(QStringLiteral("login-username"))->setText(QStringLiteral("ann"));
    login->findChild<QLineEdit*>(QStringLiteral("login-password"))->setText(QStringLiteral("secret"));
    login->findChild<QLineEdit*>(QStringLiteral("login-address"))->setText(QStringLiteral("http://127.0.0.1:%1").arg(closed));
    login->submit();
    return login;
}

QList<Driven> drivenScreens() {
    return {
        {{QStringLiteral("sign-in-no-network"), signInWithoutPanel},
         [](QWidget* page) {
             const QWidget* error = page->findChild<QWidget*>(QStringLiteral("login-error"));
             return error && error->isVisibleTo(page);
         }},
    };
}

class FrenchWalk : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AppLocale::instance().set(QStringLiteral("fr"));
        world_ = new GalleryWorld;
        storeOperatorWords(world_->services());
    }
    // The world ends with the process: the core behind it is stopped by the exit.
    static void TearDownTestSuite() { AppLocale::instance().set(QStringLiteral("en")); }

    // The operator's words: a lower third and a ticker whose texts are keys of the table, and
    // the default studio's sources and scenes renamed to names of the operator's own, so that a
    // type label or a heading shown in English cannot hide behind a stored name that equals it.
    static void storeOperatorWords(AppServices& s) {
        ASSERT_NE(s.studio, nullptr);
        int n = 0;
        for (const SourcePtr& source : s.studio->sources()) {
            ++n;
            s.studio->editSource(source, [n](SourceDef& d) {
                d.setName(QStringLiteral("Parish source %1").arg(n));
                if (d.type == SourceType::lowerThird) d.config.insert(QStringLiteral("title"), kLowerThirdTitle);
                if (d.type == SourceType::ticker) d.config.insert(QStringLiteral("text"), kTickerText);
            });
        }
        ASSERT_NE(s.presenter, nullptr);
        s.presenter->addTickerItem(kTickerLines);
        n = 0;
        for (const ScenePtr& scene : s.studio->scenes()) {
            ++n;
            s.studio->editSource(scene, [n](SceneDef& d) { d.setName(QStringLiteral("Parish scene %1").arg(n)); });
        }
    }

    static GalleryWorld* world_;
};

GalleryWorld* FrenchWalk::world_ = nullptr;

// Walked in French for the table's texts, and in English too for the "&" of a menu or button
// text, which French texts rarely have.
TEST_F(FrenchWalk, EveryGalleryScreenSpeaksFrenchAndKeepsTheOperatorsWords) {
    const Translated french = translated();
    ASSERT_GT(french.exact.size(), 100);
    QList<Driven> screens;
    for (const GalleryEntry& entry : galleryScreens()) screens.append({entry, nullptr});
    ASSERT_FALSE(screens.isEmpty());
    screens += drivenScreens();
    for (const char* code : {"fr", "en"}) {
        AppLocale::instance().set(QString::fromLatin1(code));
        const Translated* keys = AppLocale::instance().code() == QLatin1String("fr") ? &french : nullptr;
        QStringList problems;
        QSet<QString> operatorWordsSeen;
        QSet<QString> seen;  // every text shown, to see that the walk met the driven cases
        for (const Driven& driven : screens) {
            const GalleryEntry& entry = driven.entry;
            QWidget* page = entry.make(world_->services());
            ASSERT_NE(page, nullptr) << entry.name.toStdString();
            page->resize(entry.size);
            page->show();
            for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
            if (driven.shows) {
                QDeadlineTimer deadline(30000);
                while (!driven.shows(page) && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                EXPECT_TRUE(driven.shows(page)) << entry.name.toStdString();
            }
            for (const Shown& shown : shownTexts(page)) {
                seen.insert(shown.text);
                for (const QString& fault : faults(shown, entry.name, keys))
                    problems.append(entry.name + QStringLiteral(": ") + fault + QStringLiteral("  [") + shown.where + u']');
                if (entry.name == QLatin1String("overlays") && (shown.text == kLowerThirdTitle || shown.text == kTickerText))
                    operatorWordsSeen.insert(shown.text);
            }
            delete page;
        }
        problems.removeDuplicates();
        EXPECT_TRUE(problems.isEmpty()) << code << ":\n" << problems.join(u'\n').toStdString();
        // The overlays page lists the lower third by its title and the ticker by its text, as stored.
        EXPECT_TRUE(operatorWordsSeen.contains(kLowerThirdTitle)) << code;
        EXPECT_TRUE(operatorWordsSeen.contains(kTickerText)) << code;
        // The driven cases were met: the panel's failure, and the count of the ticker entry's lines.
        EXPECT_TRUE(seen.contains(t("Cannot reach the panel. Check your internet connection."))) << code;
        EXPECT_TRUE(seen.contains(countText("{n} line", "{n} lines", 2))) << code;
    }
}

// The walk's own checks catch what they are meant to catch.
TEST(FrenchWalkChecks, FlagsEnglishKeysPiecesAndMnemonics) {
    const Translated keys = translated();
    const struct {
        Shown shown;
        bool faulty;
    } cases[] = {
        {{QStringLiteral("Cancel"), {}}, true},
        {{QStringLiteral("Annuler"), {}}, false},
        {{QStringLiteral("Audio"), {}}, false},  // the same word in French
        {{QStringLiteral("4 reconnects · Network good"), {}}, true},
        {{QStringLiteral("SCENES"), {}}, true},
        {{QStringLiteral("Next: Morning hymn"), {}}, true},
        {{QStringLiteral("Suivant : Morning hymn"), {}}, false},
        {{QStringLiteral("Bumpers & idents"), {}, true}, true},
        {{QStringLiteral("Bumpers && idents"), {}, true}, true},  // read fine, but English
        {{QStringLiteral("Bumpers et jingles && co"), {}, true}, false},
        {{QStringLiteral("Tom & Jerry"), {}, false}, false},  // a label shows "&" as it is
        {{kLowerThirdTitle, {}}, true},
        // Texts that are no key of the table but English all the same.
        {{QStringLiteral("Cannot reach the panel. Check your internet connection."), {}}, true},
        {{QStringLiteral("Request failed: the answer is longer than the 2097152 bytes accepted"), {}}, true},
        {{QStringLiteral("2 lines"), {}}, true},
        {{QStringLiteral("2 lignes"), {}}, false},
        {{QStringLiteral("Impossible de joindre le panneau. Vérifiez votre connexion Internet."), {}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!faults(c.shown, QStringLiteral("studio-wide"), &keys).isEmpty(), c.faulty) << c.shown.text.toStdString();
    }
    EXPECT_TRUE(faults({kLowerThirdTitle, {}}, QStringLiteral("overlays"), &keys).isEmpty());
    // In English only the mnemonic counts.
    EXPECT_TRUE(faults({QStringLiteral("Cancel"), {}, true}, QStringLiteral("studio-wide"), nullptr).isEmpty());
    EXPECT_FALSE(faults({QStringLiteral("Bumpers & idents"), {}, true}, QStringLiteral("studio-wide"), nullptr).isEmpty());
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    theme::registerAppFonts(QApplication::applicationDirPath());
    theme::apply(app, DeckColors::dark());
    return RUN_ALL_TESTS();
}
