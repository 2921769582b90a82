#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

// A source type's icon in a small square tinted with `colour` (the accent unless given).
class TypeIcon : public QWidget {
public:
    explicit TypeIcon(const QString& icon, QWidget* parent = nullptr, int size = 38);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
};
