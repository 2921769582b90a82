#pragma once

#include <QWidget>

// The application's logo block: a rounded square with an accent glow and, with `showText`,
// the product name and a "by Corvane" link to the maker's website. `size` is the base length.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    BrandMark(int size, bool showText, QWidget* parent = nullptr);
};

// The centred footer "Powered by Corvane", the maker's name a link to its website.
class PoweredByCorvane : public QWidget {
    Q_OBJECT
public:
    explicit PoweredByCorvane(QWidget* parent = nullptr);
};

// The product's name as shown in the window title and the brand mark.
inline constexpr const char* kProductName = "Quillon";
