/*
 * Shows the hymnal as a list that is rebuilt from scratch on each change of the search text or of
 * the song library. load() reads the hymns asynchronously and stores either the list in hymns_ or
 * a reason in error_; refresh() turns those two into one of three views: an error with a retry
 * button, a spinner, or the matching hymns. Adding a hymn goes to the library, whose change signal
 * then brings refresh() back to mark the row as added.
 */
#include "screens/presenter/hymn_picker.h"

#include "screens/presenter/presenter_widgets.h"
#include "screens/presenter/song_rules.h"
#include "services/graphics/presenter/content_error.h"
#include "services/graphics/presenter/song_import.h"
#include "services/graphics/presenter/song_library.h"
#include "ui/kit/icon.h"
#include "ui/kit/notice.h"
#include "ui/kit/panel_refresh.h"
#include "ui/kit/spinner.h"
#include "ui/shell/app_services.h"
#include "ui/text/strings.h"
#include "ui/theme/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

HymnPicker* HymnPicker::showOver(AppServices& services, QWidget* context) {
    auto* picker = new HymnPicker(*services.songs, context);
    // The sheet deletes itself when closed, so the returned pointer must not be used after that.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->QDialog::show();
    return picker;
}

HymnPicker::HymnPicker(SongLibrary& songs, QWidget* context)
    : QDialog(context ? context->window() : nullptr), songs_(songs), context_(context) {
    setObjectName(QStringLiteral("hymn-picker"));
    setWindowTitle(t("Hymnal"));
    const QWidget* window = context ? context->window() : nullptr;
    // Takes 85 % of the window's height but at least 360, and at most 640 of its width. A window
    // of 900 by 700 gives a sheet of 640 by 595; one only 400 high would give 340 and is raised to
    // 360. Without a window the sheet is 560 by 640.
    const int height = window ? int(window->height() * 0.85) : 640;
    resize(window ? std::min(window->width(), 640) : 560, std::max(height, 360));
    const DeckColors& d = theme::deck();

    auto* column = new QVBoxLayout(this);
    auto* handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(QColor::fromRgba(d.line).name()));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto* header = new QHBoxLayout;
    header->addWidget(ui::iconLabel(QStringLiteral("menu_book"), 22, QColor::fromRgba(d.accentText), this));
    auto* title = new QLabel(t("Hymnal"), this);
    title->setProperty("role", QStringLiteral("title"));
    header->addWidget(title, 1);
    addAll_ = presenter_ui::button(QString(), QStringLiteral("library_add"), QStringLiteral("tonal"), this);
    addAll_->setObjectName(QStringLiteral("hymns-add-all"));
    connect(addAll_, &QPushButton::clicked, this, [this] {
        if (!hymns_) return;
        QList<Song> copies;
        // Copies every hymn, including those whose titles the library already has, with ids drawn
        // from the library. The notice therefore shows the number addAll() returns and not the
        // length of this list.
        for (const Song& hymn : *hymns_) copies.append(SongImport::copyOf(hymn, [this] { return songs_.newId(); }));
        const int added = songs_.addAll(copies);
        ui::showSnack(context_ ? context_ : this,
                      t("Added") + u' ' + QString::number(added) + u' ' + t("hymns"));
    });
    header->addWidget(addAll_);
    column->addLayout(header);
    note_ = presenter_ui::mutedLabel(QString(), this);
    note_->setObjectName(QStringLiteral("hymns-note"));
    column->addWidget(note_);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("hymns-search"));
    search_->setPlaceholderText(t("Search hymns by title, author or a line"));
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);
    // rowList() fills in rows_ through its argument; refresh() needs it, so this must come before
    // load().
    column->addWidget(presenter_ui::rowList(rows_, this), 1);

    connect(search_, &QLineEdit::textChanged, this, &HymnPicker::refresh);
    refresh_ = new PanelRefresh([this] { refresh(); }, this);
    refresh_->follow(&songs_, &SongLibrary::changed);
    // Last, because load() calls refresh() at once and that uses all the widgets above.
    load();
}

void HymnPicker::load() {
    // With the old error gone and hymns_ still empty, the refresh() below shows the spinner, on
    // the first load as well as on a retry.
    error_.clear();
    refresh();
    QPointer<HymnPicker> alive(this);
    SongImport::hymns().then(this, [alive, this](QFuture<QList<Song>> read) {
        if (!alive) return;
        // A failed reading leaves hymns_ empty, which is what makes refresh() offer the retry;
        // result() is read only after success, as it would throw otherwise.
        error_ = failureOf(read);
        if (error_.isEmpty()) hymns_ = read.result();
        refresh();
    });
}

void HymnPicker::refresh() {
    const DeckColors& d = theme::deck();
    const int total = hymns_ ? int(hymns_->size()) : 0;
    note_->setText(QString::number(total) + u' ' +
                   t("public-domain hymns, words only. Modern worship songs are copyrighted and are not included — use "
                     "Import for the lyric files your CCLI licence covers."));
    const auto hasTitle = [this](const QString& title) { return songs_.hasTitle(title); };
    // Counts over the whole hymnal, not over the search result, just as the button adds all hymns
    // whatever is typed in the search field.
    const int missing = hymns_ ? song_rules::missingCount(*hymns_, hasTitle) : 0;
    addAll_->setVisible(hymns_.has_value());
    addAll_->setText(song_rules::addAllLabel(missing));
    addAll_->setEnabled(missing > 0);

    presenter_ui::clearLayout(rows_);
    // New rows take the list widget as their parent, not the dialog, so that they lie inside the
    // scrolled area.
    QWidget* list = rows_->parentWidget();
    if (!hymns_ && !error_.isEmpty()) {
        auto* message = presenter_ui::mutedLabel(t("The hymnal could not be read.") + u' ' + error_, list);
        message->setObjectName(QStringLiteral("hymns-error"));
        presenter_ui::setColour(message, d.danger);
        rows_->addWidget(message);
        auto* again = presenter_ui::button(t("Try again"), QStringLiteral("refresh"), QStringLiteral("outlined"), list);
        again->setObjectName(QStringLiteral("hymns-retry"));
        connect(again, &QPushButton::clicked, this, &HymnPicker::load);
        rows_->addWidget(again, 0, Qt::AlignLeft);
        // The stretch at the end keeps the content at the top; each of the three views adds its
        // own, since the layout is cleared before every rebuild.
        rows_->addStretch(1);
        return;
    }
    if (!hymns_) {
        rows_->addWidget(new Spinner(36, list), 0, Qt::AlignHCenter);
        rows_->addStretch(1);
        return;
    }
    for (const Song& hymn : song_rules::filterHymns(*hymns_, search_->text())) {
        const bool have = songs_.hasTitle(hymn.title);
        auto* row = new TapRow(list);
        row->setObjectName(QStringLiteral("hymn-") + hymn.id);
        row->setProperty("added", have);
        // A hymn already in the library gets no tap handler below, so the row should not look
        // clickable.
        if (have) row->setCursor(Qt::ArrowCursor);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->addWidget(ui::iconLabel(have ? QStringLiteral("check_circle") : QStringLiteral("add_circle_outline"), 22,
                                        QColor::fromRgba(have ? d.ok : d.muted), row));
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* title = presenter_ui::elidedLabel(hymn.title, row);
        presenter_ui::setBold(title);
        text->addWidget(title);
        auto* author = presenter_ui::elidedLabel(hymn.author, row);
        author->setProperty("role", QStringLiteral("muted"));
        text->addWidget(author);
        layout->addLayout(text, 1);
        layout->addWidget(presenter_ui::mutedLabel(song_rules::hymnShape(hymn), row));
        if (!have) {
            // The hymn is captured by value, because the loop's reference ends long before the
            // tap.
            connect(row, &TapRow::tapped, this, [this, hymn] {
                // Checked again at the tap: the title may have reached the library since this row
                // was built.
                if (songs_.hasTitle(hymn.title)) return;
                songs_.addAll({SongImport::copyOf(hymn, [this] { return songs_.newId(); })});
                ui::showSnackFor(context_ ? context_ : this, t("Added") + QStringLiteral(" \"") + hymn.title + u'"',
                                 kAddedNoticeMs);
            });
        }
        rows_->addWidget(row);
    }
    rows_->addStretch(1);
}
