// A drop-down list whose shown entry is cut with "…" where its field is narrower than the entry
// (the open list shows every entry whole), rather than cut off mid-letter.
#pragma once

#include <QComboBox>

namespace ui {

class ElidingComboBox : public QComboBox {
public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace ui
