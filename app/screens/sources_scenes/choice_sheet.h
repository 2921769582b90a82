// A modal sheet of tappable rows (icon, title, optional second line) over the calling page's
// window, scrolling up and down only. Tapping a row closes the sheet with that row; Escape, the close button or a closed
// window close it with nothing. The answer arrives through the callback, once.
#pragma once

#include <QDialog>
#include <QList>
#include <QRgb>
#include <QString>
#include <functional>
#include <optional>

struct SheetRow {
    QString key;        // the row's object name
    QString icon;       // Material icon
    QString title;      // shown as given on one line, cut with "…" to the sheet's width
    QString subtitle;   // shown as given, muted, on up to three lines cut likewise; empty: none
    bool subtitleError = false;  // the second line in the danger colour
};

class ChoiceSheet : public QDialog {
    Q_OBJECT
public:
    ChoiceSheet(const QString& title, const QList<SheetRow>& rows, QWidget* parent);

    // Opens the sheet over `context`'s window and calls `done` with the tapped row's index, or
    // none. The sheet deletes itself once answered.
    static ChoiceSheet* ask(QWidget* context, const QString& title, const QList<SheetRow>& rows,
                            std::function<void(std::optional<int>)> done);

    // Taps row `index` (keyboard users and tests).
    void choose(int index);

signals:
    void chosen(int index);
};
