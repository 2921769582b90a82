// The intro's eight slides and its navigation rules, apart from its widgets.
#pragma once

#include <QList>
#include <QString>

namespace intro {

struct Slide {
    QString picture;  // file name under the pictures folder
    QString title;    // looked up when shown
    QString text;     // looked up when shown
    int tint = 0;     // 0 accent, 1 info, 2 second accent
};

const QList<Slide>& slides();
inline int pageCount() { return int(slides().size()); }

// Page changes animate over this long with an ease-out curve.
inline constexpr int kPageChangeMs = 260;

// "Next", or "Get started" on the last page (looked up).
QString buttonLabel(int page);
bool isLastPage(int page);
// The page "Next" moves to; none on the last page, which finishes instead.
int nextPage(int page);
// Page dots: the current one 20 px wide, the others 7.
int dotWidth(int dot, int currentPage);

// Where the pictures are shipped: "assets/intro" beside the executable in `appDir`.
QString picturePath(const QString& appDir, const Slide& slide);

}  // namespace intro

namespace about {
// "Quillon · engine <version> · linux", with "—" for the version until the engine has started.
QString versionLine(bool engineReady, const QString& version);
}  // namespace about
