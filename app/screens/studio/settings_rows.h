// The rows the settings page is made of. Each shows values it is given and reports what the
// operator did; none writes a setting itself. Labels are looked up when `lookUp` is on.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class Switch;

namespace settings_page {

// A label and its value text, over a continuous slider from `min` to `max`.
class SliderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 1000;

    SliderRow(const QString& english, double min, double max, QWidget* parent = nullptr);
    // The shown position: `value` held to the range. Left alone while the operator drags.
    void setValue(double value);
    void setValueText(const QString& text);
    QString valueText() const;
    QSlider* slider() const { return slider_; }
    // The value at slider position `position` (0 … kSteps).
    double valueAt(int position) const;

signals:
    void moved(double value);

private:
    double min_;
    double max_;
    QLabel* value_;
    QSlider* slider_;
};

// A label in a fixed 130-px column and a row of compact chips; the chip equal to the current
// text is selected, a tap reports the chip's text.
class ChipRow : public QWidget {
    Q_OBJECT
public:
    ChipRow(const QString& english, const QStringList& chips, QWidget* parent = nullptr, int columns = 0);
    void setSelected(const QString& text);
    void setChipsEnabled(bool enabled);
    QPushButton* chip(int index) const { return chips_.value(index); }

signals:
    void chosen(const QString& text);

private:
    QList<QPushButton*> chips_;
};

// A dense number field under its label (shown as written). Enter reports the text.
class NumField : public QWidget {
    Q_OBJECT
public:
    NumField(const QString& label, QWidget* parent = nullptr);
    // Shows `value` unless the operator is typing in the field.
    void setValue(int value);
    QLineEdit* edit() const { return edit_; }

signals:
    void confirmed(const QString& text);

private:
    QLineEdit* edit_;
};

// A title, an optional subtitle and a switch at the right.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& english, const QString& subtitleEnglish = QString(), QWidget* parent = nullptr);
    void setChecked(bool on);  // without reporting
    void setSubtitle(const QString& english);
    Switch* control() const { return switch_; }

signals:
    void toggled(bool on);

private:
    QLabel* subtitle_;
    Switch* switch_;
};

// A row that leads somewhere: icon, title, subtitle (optional), chevron. Disabled rows ignore
// taps.
class NavRow : public QWidget {
    Q_OBJECT
public:
    NavRow(const QString& icon, const QString& title, const QString& subtitle = QString(), bool chevron = false,
           QWidget* parent = nullptr);
    void setTitle(const QString& text);
    void setSubtitle(const QString& text);
    void setDanger(bool danger);
    QString subtitle() const;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolour();

    QString icon_;
    QLabel* iconLabel_;
    QLabel* title_;
    QLabel* subtitle_;
    bool danger_ = false;
};

// A segmented control of looked-up labels; reports the index chosen.
class Segmented : public QWidget {
    Q_OBJECT
public:
    Segmented(const QStringList& english, QWidget* parent = nullptr);
    void setSelected(int index);
    int selected() const;
    QPushButton* segment(int index) const { return segments_.value(index); }

signals:
    void chosen(int index);

private:
    QList<QPushButton*> segments_;
};

// A label at the left and `control` at the right.
QWidget* labelled(const QString& english, QWidget* control, QWidget* parent = nullptr);

}  // namespace settings_page
