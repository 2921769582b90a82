/*
 * Shows the recordings folder as cards and plays, uploads, reveals or deletes their files. load
 * finds the folder, loadFrom lists it in the background, and rebuild redraws the whole content
 * from files_, loading_ and the running uploads. Engine and upload changes lead to rebuild only,
 * so the file list itself changes just when a listing comes back. Uploads run in RecordingUploads,
 * whose closing notice is shown here.
 */
#include "screens/media/recordings_screen.h"

#include "screens/media/recording_uploads.h"
#include "screens/media/url_opener.h"
#include "services/account/session.h"
#include "services/engine/engine.h"
#include "services/work/work_pools.h"
#include "ui/kit/deck_card.h"
#include "ui/kit/dialogs.h"
#include "ui/kit/discard.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/spinner.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"
#include "ui/text/action_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>


RecordingsScreen::RecordingsScreen(AppServices& services, QWidget* parent)
    : PageScaffold(t("Recordings"), parent, true, 720),
      services_(services),
      uploads_(new RecordingUploads(
          [session = services.session] { return session ? session->api() : PanelApi(Session::defaultPanelAddress()); }, this)) {
    setObjectName(QStringLiteral("recordings-screen"));
    auto* refresh = ui::iconButton(QStringLiteral("refresh"), t("Refresh"), this);
    refresh->setObjectName(QStringLiteral("recordings-refresh"));
    connect(refresh, &QToolButton::clicked, this, &RecordingsScreen::load);
    addAction(refresh);
    connect(uploads_, &RecordingUploads::changed, this, &RecordingsScreen::rebuild);
    connect(uploads_, &RecordingUploads::finished, this,
            [this](const QString&, const QString& notice, bool error) { ui::showSnack(this, notice, error); });
    if (services_.engine) connect(services_.engine, &Engine::changed, this, &RecordingsScreen::rebuild);
    rebuild();
    load();
}

void RecordingsScreen::load() {
    if (!services_.engine) {
        // Without an engine to name the folder, the last one listed is read again; if there was
        // none, the page shows its empty state.
        if (!folder_.isEmpty()) return loadFrom(folder_);
        loading_ = false;
        rebuild();
        return;
    }
    loading_ = true;
    rebuild();
    QPointer<RecordingsScreen> self(this);
    // The folder arrives later, on the page's own thread, and is dropped if the page is gone by
    // then.
    services_.engine->recordingsDir().then(this, [self](const QString& folder) {
        if (self) self->loadFrom(folder);
    });
}

void RecordingsScreen::loadFrom(const QString& folder) {
    folder_ = folder;
    // Each listing takes a number. If two quick refreshes take 4 and 5, the result of 4 is ignored
    // whenever it arrives, and the spinner stays until 5 is in.
    const int ticket = ++loadTicket_;
    loading_ = true;
    rebuild();
    // The folder is read off the UI thread, where a slow disk would freeze the page. The task
    // works on its own copy of the path and touches no member; the results are stored back on the
    // page's thread.
    work::inBackground([folder] { return recordings_screen::listRecordings(folder); }).then(this, [this, ticket](const QList<recordings_screen::RecordingFile>& files) {
        if (ticket != loadTicket_) return;  // a newer listing is on its way
        files_ = files;
        loading_ = false;
        rebuild();
    });
}

bool RecordingsScreen::beingRecorded(const QString& path) const {
    // Asked of the engine at each call and not stored, as a recording can start or stop while the
    // page is open.
    return services_.engine && recordings_screen::isBeingRecorded(path, services_.engine->recording(), services_.engine->recordingPath());
}

// Runs on every engine change and upload report and replaces all the cards, so no pointer to a
// widget inside content_ may be kept from one call to the next.
void RecordingsScreen::rebuild() {
    ui::discard(content_);
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Loading comes first, so an old list or the "No recordings yet" text is not shown while a
    // listing is under way.
    if (loading_) {
        column->addWidget(new Spinner(36, content_), 0, Qt::AlignHCenter);
    } else if (files_.isEmpty()) {
        column->addWidget(ui::emptyState(
            QStringLiteral("recordings-empty"),
            {QStringLiteral("fiber_manual_record"), t("No recordings yet"),
             t("Tap the record button in the studio to save the programme as an MP4."), nullptr, 64, 40, 10},
            content_));
    } else {
        for (const recordings_screen::RecordingFile& file : files_) column->addWidget(buildCard(file));
    }
    body()->addWidget(content_);
}

QWidget* RecordingsScreen::buildCard(const recordings_screen::RecordingFile& file) {
    const DeckColors& deck = theme::deck();
    const bool recording = beingRecorded(file.path);
    // Made without a parent; the column in rebuild adopts the card when it is added.
    auto* card = new DeckCard(nullptr, 14);
    card->setObjectName(QStringLiteral("recording-card"));
    card->setAccessibleName(file.name);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* symbol = ui::iconLabel(QStringLiteral("movie"), 28, QColor::fromRgba(recording ? deck.danger : deck.accent2), card);
    symbol->setObjectName(recording ? QStringLiteral("recording-symbol-live") : QStringLiteral("recording-symbol"));
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(card);
    name->setObjectName(QStringLiteral("recording-name"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // Measured after the bold font is set, as bold text is wider. The tooltip keeps the full path
    // for names cut at 480 pixels.
    name->setText(name->fontMetrics().elidedText(file.name, Qt::ElideRight, 480));
    name->setToolTip(file.path);
    // With its width hint ignored, a long name cannot push the card wider or the menu button out
    // of the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    auto* detail = new QLabel(detailLine(file, recording), card);
    detail->setObjectName(QStringLiteral("recording-detail"));
    detail->setProperty("role", QStringLiteral("muted"));
    QFont small = detail->font();
    small.setPixelSize(12);
    detail->setFont(small);
    texts->addWidget(detail);
    row->addLayout(texts, 1);

    auto* menuButton = ui::iconButton(QStringLiteral("more_vert"), t("More"), card);
    menuButton->setObjectName(QStringLiteral("recording-menu"));
    // A copy, because file refers into files_, which the next listing replaces while the handlers
    // below still need the path.
    const QString path = file.path;
    connect(menuButton, &QToolButton::clicked, this, [this, path, recording, menuButton] {
        // The menu belongs to the page and not to the card: a rebuild may discard the card while
        // the menu is open. It deletes itself on closing.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        for (const QString& entry : recordings_screen::menuEntries(recording)) {
            QAction* action = menu->addAction(ui::actionText(entry));
            // Captures the entry as menuEntries gave it, because the comparisons need that exact
            // text and the action's own text has been through actionText.
            connect(action, &QAction::triggered, this, [this, path, entry] {
                if (entry == recordings_screen::kPlay) play(path);
                else if (entry == recordings_screen::kUpload) upload(path);
                else if (entry == recordings_screen::kShowInFolder) showInFolder(path);
                else if (entry == recordings_screen::kDelete) remove(path);
            });
        }
        menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    row->addWidget(menuButton);
    card->body()->addLayout(row);

    if (uploads_->uploading(path)) {
        const double fraction = uploads_->progress().value(path);
        auto* bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("recording-progress"));
        // A thousand steps move the bar more smoothly than whole percents: 0.4267 sets it to 426
        // while the line below says 43%.
        bar->setRange(0, 1000);
        bar->setValue(int(fraction * 1000));
        bar->setTextVisible(false);
        card->body()->addWidget(bar);
        auto* line = new QLabel(recordings_screen::uploadingText(fraction), card);
        line->setObjectName(QStringLiteral("recording-uploading"));
        line->setProperty("role", QStringLiteral("muted"));
        card->body()->addWidget(line);
    }
    return card;
}

void RecordingsScreen::play(const QString& path) {
    // fromLocalFile keeps characters such as # and % as part of the file name, where parsing the
    // path as a URL would give them a meaning.
    if (!UrlOpener::current().open(QUrl::fromLocalFile(path)))
        ui::showSnack(this, t("Could not open %1.").arg(QFileInfo(path).fileName()), true);
}

void RecordingsScreen::showInFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!UrlOpener::current().open(QUrl::fromLocalFile(folder)))
        ui::showSnack(this, t("Could not open the folder %1.").arg(QDir::toNativeSeparators(folder)), true);
}

void RecordingsScreen::upload(const QString& path) {
    const std::optional<Channel> channel = services_.session ? services_.session->selected() : std::nullopt;
    const bool signedIn = services_.session && services_.session->token().has_value();
    if (const std::optional<QString> refusal = recordings_screen::uploadRefusal(channel, signedIn, beingRecorded(path))) {
        ui::showSnack(this, *refusal, true);
        return;
    }
    // The channel can be read without a check here, since uploadRefusal gives a reason whenever
    // none is selected.
    uploads_->start(path, channel->id, channel->name);
}

void RecordingsScreen::remove(const QString& path) {
    if (!ui::confirmDestructive(this, t("Delete this recording?"), t("Delete"))) return;
    // The engine may have begun writing this file while the question was open, so removeNow checks
    // that once more.
    removeNow(path);
}

void RecordingsScreen::removeNow(const QString& path) {
    if (beingRecorded(path)) return;
    QFile file(path);
    // errorString is read from the same QFile that failed, which holds the system's reason for the
    // notice.
    if (!file.remove()) {
        ui::showSnack(this, t("Could not delete %1: %2").arg(QFileInfo(path).fileName(), file.errorString()), true);
        return;
    }
    // Reads the folder again instead of dropping one entry, so the list also picks up files that
    // came or went meanwhile.
    load();
}
