// Answers the next modal dialog a test opens through the dialog's own buttons, once it is on
// screen: keeps what it said and clicks `button` ("confirmYes" or "confirmNo"; a dialog without
// that button is dismissed).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

class DialogAnswer {
public:
    explicit DialogAnswer(const char* button) : button_(QString::fromLatin1(button)) {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            poll_.stop();
            ++shown_;
            for (QLabel* label : dialog->findChildren<QLabel*>()) texts_ << label->text();
            if (auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"))) yesText_ = yes->text();
            if (auto* answer = dialog->findChild<QPushButton*>(button_)) {
                answer->click();
            } else {
                dialog->reject();
            }
        });
        poll_.start();
    }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    int shown() const { return shown_; }
    QString yesText() const { return yesText_; }
    bool said(const QString& text) const { return texts_.contains(text); }

private:
    QString button_;
    QTimer poll_;
    int shown_ = 0;
    QString yesText_;
    QStringList texts_;
};
