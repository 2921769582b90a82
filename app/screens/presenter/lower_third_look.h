// The pieces that choose the lower third's look: the design gallery, the colour squares with the
// hex field, and the logo picker (also on the graphics tab).
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class FlowLayout;
class PresenterController;
class QLabel;
class QPushButton;
class QToolButton;

// The six designs as cards with a swatch in the current colour; the selected one is marked.
class DesignGallery : public QWidget {
    Q_OBJECT
public:
    DesignGallery(PresenterController& presenter, QWidget* parent = nullptr);
    void refresh();

private:
    PresenterController& presenter_;
};

// "#RRGGBB": commits on Enter and whenever it loses focus; text that is not six hexadecimal
// digits (an optional "#" before them) is ignored and stays as typed.
class HexField : public QLineEdit {
    Q_OBJECT
public:
    HexField(quint32 value, std::function<void(quint32)> onChanged, QWidget* parent = nullptr);
    void commit();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(quint32)> onChanged_;
};

// The twelve theme colours and the hex field, wrapped; the current colour is marked.
class ColourChoice : public QWidget {
    Q_OBJECT
public:
    ColourChoice(PresenterController& presenter, QWidget* parent = nullptr);
    void refresh();
    HexField* hexField() const { return hex_; }

private:
    PresenterController& presenter_;
    FlowLayout* flow_;
    HexField* hex_ = nullptr;
};

// The logo box, the file's name (or the station-logo note), "Choose" and, with a logo, a clear
// button. Controls are named "lt-logo-choose" and "lt-logo-clear" plus `keySuffix`.
class LogoPicker : public QWidget {
    Q_OBJECT
public:
    LogoPicker(PresenterController& presenter, const QString& keySuffix, QWidget* parent = nullptr);
    void refresh();

private:
    PresenterController& presenter_;
    QLabel* box_;
    QLabel* name_;
    QToolButton* clear_;
    QString shownPath_;
    bool shown_ = false;
};
