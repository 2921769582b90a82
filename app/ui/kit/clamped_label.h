// A label that shows at most a given number of lines of its text, wrapped at word boundaries,
// the last one cut with "…" when the text runs on (a verse's text under its reference; with one
// line, a title cut to its row). While its text is cut, hovering shows the whole text (unless
// the label has a tooltip of its own). The lines sit where its alignment says (top by default).
#pragma once

#include <QLabel>

namespace ui {

// Set to true on a widget that cuts its text with "…" on purpose; a check of the screens looks
// for texts cut without it.
inline constexpr const char* kCutsWithEllipsis = "cutsWithEllipsis";

class ClampedLabel : public QLabel {
public:
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The lines shown at `width`, the last one cut with "…" when the text runs on; `cut` tells
    // whether it does.
    QStringList shownLines(int width, bool* cut = nullptr) const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    int maxLines_;
};

}  // namespace ui
