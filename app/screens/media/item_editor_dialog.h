// The item editor of the media page: title, and a still's hold time or a clip's in- and
// out-point and loop. Save refuses numbers the deck cannot use and says why.
#pragma once

#include "screens/media/media_screen_model.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class Switch;

class ItemEditorDialog : public QDialog {
    Q_OBJECT
public:
    ItemEditorDialog(const MediaItem& item, QWidget* parent = nullptr);

    // The edit read on Save; none before.
    const std::optional<media_screen::ItemEdit>& edit() const { return edit_; }
    // Reads the fields; accepts the dialog when they are usable, else shows why.
    void save();

private:
    bool image_;
    QString oldTitle_;
    QLineEdit* title_ = nullptr;
    QLineEdit* hold_ = nullptr;
    QLineEdit* in_ = nullptr;
    QLineEdit* out_ = nullptr;
    Switch* loop_ = nullptr;
    QLabel* error_ = nullptr;
    std::optional<media_screen::ItemEdit> edit_;
};
