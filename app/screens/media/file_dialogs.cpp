/*
 * Asks the operator for media through modal Qt dialogs and returns plain values, with a cancelled
 * dialog as nullopt or an empty list. FileDialogs::current() hands out either the object set by
 * install() or a DesktopDialogs built on first use, so callers see just the interface. The choice
 * sheet reports which way was tapped and opens nothing further; the file or folder dialog is a
 * separate call.
 */
#include "screens/media/file_dialogs.h"

#include "ui/kit/deck_card.h"
#include "ui/kit/icon.h"
#include "ui/theme/theme.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// One tappable row of the choice sheet: an icon, a bold line and an optional second line.
DeckCard* sheetRow(const QString& icon, const QString& title, const QString& detail, QWidget* parent) {
    auto* card = new DeckCard(parent, 14);
    card->setTappable(true);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(ui::iconLabel(icon, 26, QColor::fromRgba(theme::deck().accentText), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* heading = new QLabel(title, card);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    texts->addWidget(heading);
    // Without a detail text no second label is made, so the row holds the heading alone and no
    // blank line.
    if (!detail.isEmpty()) {
        auto* second = new QLabel(detail, card);
        second->setProperty("role", QStringLiteral("muted"));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    card->body()->addLayout(row);
    return card;
}

class DesktopDialogs : public FileDialogs {
public:
    std::optional<PickKind> askPickKind(QWidget* parent) override {
        // The sheet lives on the stack and exec() blocks until it closes, so the references the
        // two lambdas hold to chosen and sheet stay valid for every tap. The rows are children of
        // the sheet and go with it.
        QDialog sheet(parent);
        sheet.setObjectName(QStringLiteral("media-pick-sheet"));
        sheet.setWindowTitle(QStringLiteral("Add media"));
        auto* layout = new QVBoxLayout(&sheet);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(10);
        // Set just by a tap. Closing the sheet in another way leaves it empty, which is why the
        // result of exec() needs no check.
        std::optional<PickKind> chosen;
        DeckCard* files = sheetRow(QStringLiteral("movie"), QStringLiteral("Choose video or image files"), QString(), &sheet);
        files->setObjectName(QStringLiteral("pick-files"));
        DeckCard* folder = sheetRow(QStringLiteral("folder"), QStringLiteral("Import a whole folder"),
                                    QStringLiteral("Every clip and image inside, sub-folders included"), &sheet);
        folder->setObjectName(QStringLiteral("pick-folder"));
        QObject::connect(files, &DeckCard::tapped, &sheet, [&] {
            chosen = PickKind::files;
            sheet.accept();
        });
        QObject::connect(folder, &DeckCard::tapped, &sheet, [&] {
            chosen = PickKind::folder;
            sheet.accept();
        });
        layout->addWidget(files);
        layout->addWidget(folder);
        sheet.setMinimumWidth(380);
        sheet.exec();
        return chosen;
    }

    QStringList chooseFiles(QWidget* parent, const QString& title, const QStringList& extensions) override {
        QStringList patterns;
        // Builds Qt's filter syntax: title "Clips" with mp4 and mov becomes "Clips (*.mp4 *.mov)".
        // A dot in the extension itself would be doubled.
        for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
        const QString filter = QStringLiteral("%1 (%2)").arg(title, patterns.join(QLatin1Char(' ')));
        QStringList chosen = QFileDialog::getOpenFileNames(parent, title, QString(), filter);
        chosen.removeAll(QString());
        return chosen;
    }

    std::optional<QString> chooseFolder(QWidget* parent) override {
        const QString folder = QFileDialog::getExistingDirectory(parent);
        // Qt reports a cancelled folder dialog as an empty string; it becomes nullopt so callers
        // need not know that.
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    }
};

// A borrowed pointer: the installed object must outlive its use, or be replaced through install()
// before it is destroyed.
FileDialogs* installedDialogs = nullptr;

}  // namespace

FileDialogs& FileDialogs::current() {
    // Read afresh on each call, so install() takes effect from the next current(); a reference
    // fetched earlier still points to the former object.
    static DesktopDialogs desktop;
    return installedDialogs ? *installedDialogs : desktop;
}

void FileDialogs::install(FileDialogs* dialogs) { installedDialogs = dialogs; }
