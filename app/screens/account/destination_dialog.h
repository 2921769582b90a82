// The add and edit dialog of a multistream destination: platform chips, name, server address and
// the stream key (masked until the eye is pressed).
#pragma once

#include "screens/account/account_ui.h"
#include "screens/account/destinations_model.h"

#include <QDialog>

class QLineEdit;

class DestinationDialog : public QDialog {
    Q_OBJECT
public:
    enum class Answer { none, save, remove };

    // `existing`: the destination to edit, or none to add one.
    DestinationDialog(const Destination* existing, QWidget* parent = nullptr);

    destinations::DialogValues values() const;
    Answer answer() const { return answer_; }
    void chooseChip(const QString& key);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* urlField() const { return url_; }
    QLineEdit* keyField() const { return key_->edit(); }
    bool keyHidden() const { return key_->masked(); }

private:
    void fill(const destinations::DialogValues& values);

    QString platform_;
    QWidget* chips_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* url_ = nullptr;
    account_ui::IconField* key_ = nullptr;
    Answer answer_ = Answer::none;
};
