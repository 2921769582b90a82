// The desktop's file and folder dialogs as the media screens use them, behind one replaceable
// object so tests can answer for the operator. The real dialogs are modal and answer at once.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

class FileDialogs {
public:
    // The two ways of choosing media.
    enum class PickKind { files, folder };

    virtual ~FileDialogs() = default;

    // The media picker's choice sheet; none when it is closed without a choice.
    virtual std::optional<PickKind> askPickKind(QWidget* parent) = 0;
    // Several existing files; `extensions` without dots. Empty when cancelled.
    virtual QStringList chooseFiles(QWidget* parent, const QString& title, const QStringList& extensions) = 0;
    // One folder; none when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent) = 0;

    // The dialogs in use: the desktop's, unless a test installed its own.
    static FileDialogs& current();
    // Installs `dialogs` (not owned); nullptr puts the desktop's back.
    static void install(FileDialogs* dialogs);
};
