#pragma once

#include <QRgb>
#include <QWidget>

// The header row of a source or editor card: a tinted icon square, the title and a subtitle
// of at most two lines (both shown as given), and a trailing control.
class SourceHeader : public QWidget {
    Q_OBJECT
public:
    SourceHeader(const QString& icon, const QString& title, const QString& subtitle, QWidget* trailing, QRgb color,
                 QWidget* parent = nullptr);
};
