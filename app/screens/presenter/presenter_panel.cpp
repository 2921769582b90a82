/*
 * Assembles the presenter card: header, tab bar, main controls, a fixed-height area for the chosen
 * tab, and the lower-third panel. buildTab() replaces the area's content on each tab change, and
 * loadBible() calls it again when the translation's state changes while the Bible tab is up.
 * bibleReady_ and bibleError_ carry the load's outcome between the two. Changes in the controller
 * or studio refresh only the controls from here, not the tab.
 */
#include "screens/presenter/presenter_panel.h"

#include "screens/presenter/bible_tab.h"
#include "screens/presenter/graphics_tab.h"
#include "screens/presenter/lower_third_panel.h"
#include "screens/presenter/presenter_controls.h"
#include "screens/presenter/presenter_widgets.h"
#include "screens/presenter/songs_tab.h"
#include "services/graphics/presenter/bible.h"
#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter_controller.h"
#include "services/store/studio_library.h"
#include "ui/kit/icon.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/spinner.h"
#include "ui/shell/app_services.h"
#include "ui/text/message_text.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Fixed, so switching tabs does not move the lower-third panel below.
constexpr int kTabHeight = 440;

// In the Bible tab's place while the translation loads, or, when the load failed, its reason
// and "Try again".
QWidget* bibleWaiting(const QString& error, const std::function<void()>& retry, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("bible-waiting"));
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    // An empty error means the load is still running, so callers must pass a non-empty text for a
    // failure.
    if (error.isEmpty()) {
        column->addWidget(new Spinner(36, box), 0, Qt::AlignHCenter);
    } else {
        auto* message = presenter_ui::mutedLabel(shownMessage(error), box);
        message->setObjectName(QStringLiteral("bible-error"));
        message->setAlignment(Qt::AlignCenter);
        presenter_ui::setColour(message, theme::deck().danger);
        column->addWidget(message);
        auto* again = presenter_ui::button(t("Try again"), QStringLiteral("refresh"), QStringLiteral("outlined"), box);
        again->setObjectName(QStringLiteral("bible-retry"));
        // Retrying ends in buildTab(), which discards this box while its button's click is still
        // being delivered, so discard() must not delete it on the spot.
        QObject::connect(again, &QPushButton::clicked, box, retry);
        column->addWidget(again, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return box;
}

}  // namespace

// The presenter service must exist: the initialisers dereference it before the body runs.
PresenterPanel::PresenterPanel(AppServices& services, QWidget* parent)
    : DeckCard(parent, 16), services_(services), presenter_(*services.presenter), bible_(services.presenter->bible()) {
    setObjectName(QStringLiteral("presenter-panel"));
    const DeckColors& d = theme::deck();
    QVBoxLayout* column = body();

    auto* header = new QHBoxLayout;
    header->addWidget(ui::iconLabel(QStringLiteral("menu_book"), 22, QColor::fromRgba(d.accent2), this));
    auto* title = new QLabel(t("Presenter"), this);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title, 1);
    column->addLayout(header);

    // The order of the labels must match enum Tab, because showTab() and buildTab() use its values
    // as tab indexes.
    tabs_ = presenter_ui::tabBar({"Songs", "Bible", "Graphics"}, QStringLiteral("presenter-tabs"), this);
    tabs_->setExpanding(true);
    column->addWidget(tabs_);

    controls_ = new PresenterControls(presenter_, this);
    column->addWidget(controls_);

    area_ = new QWidget(this);
    area_->setFixedHeight(kTabHeight);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(area_);

    column->addWidget(new LowerThirdPanel(services, this));

    refresh_ = new PanelRefresh([this] { controls_->refresh(); }, this);
    refresh_->follow(&presenter_, &PresenterController::changed);
    refresh_->follow(services.studio, &StudioLibrary::changed);

    // Set before the first buildTab(), which reads it. That call is explicit because the bar
    // selected its first tab while being filled, before the connection below existed.
    bibleReady_ = !bible_.books().isEmpty();
    connect(tabs_, &QTabBar::currentChanged, this, [this] { buildTab(); });
    buildTab();
    if (!bibleReady_) loadBible();
}

// Asking for the tab already shown emits no signal, so it is not rebuilt.
void PresenterPanel::showTab(Tab tab) { tabs_->setCurrentIndex(int(tab)); }

void PresenterPanel::loadBible() {
    // Cleared before rebuilding, so a retry shows the spinner instead of the old message.
    bibleError_.clear();
    if (tabs_->currentIndex() == bible) buildTab();
    QPointer<PresenterPanel> alive(this);
    // Taking the QFuture itself, not its result, lets the continuation run after a failed load
    // too. Passing `this` as context runs it in the panel's thread, where widgets may be touched.
    bible_.ensureLoaded().then(this, [alive, this](QFuture<void> done) {
        if (!alive) return;
        bibleError_ = failureOf(done);
        bibleReady_ = bibleError_.isEmpty();
        // Another tab is left alone and keeps what the user has entered; the Bible tab reads the
        // outcome when it is next chosen.
        if (tabs_->currentIndex() == bible) buildTab();
    });
}

void PresenterPanel::buildTab() {
    presenter_ui::discard(current_);
    switch (tabs_->currentIndex()) {
    case bible:
        current_ = bibleReady_ ? static_cast<QWidget*>(new BibleTab(services_, area_))
                               : bibleWaiting(bibleError_, [this] { loadBible(); }, area_);
        break;
    case graphics: current_ = new GraphicsTab(services_, area_); break;
    default: current_ = new SongsTab(services_, area_); break;
    }
    area_->layout()->addWidget(current_);
    current_->show();
}
