#pragma once
// The ticker's arithmetic over measured item widths: spans of one pass, the pass width, how
// many passes the strip holds and its width.

#include "services/graphics/overlay_renderer/overlay_renderer.h"

#include <QStringList>
#include <QVector>

namespace overlay {

inline constexpr int kTickerMaxPasses = 40;
inline constexpr int kTickerMaxStripW = 16000;

struct TickerPassLayout {
  double gap = 0.0;
  double passW = 1.0;
  int reps = 1;
  int stripW = 0;
  QVector<TickerSpan> spans;
};

// `itemWidths` and `titles` run in parallel (one per item of a pass). The strip holds
// ceil(2 W / passW) passes (1 ... 40), and at least enough whole passes to cover W where
// 16000 px allow it; its width is at least W and at most 16000.
TickerPassLayout tickerPassLayout(const QVector<double>& itemWidths, const QStringList& titles,
                                  int W, int h);

// The heading plate's width for the widest measured title: ceil(widest + 1.1 h), 0 when none.
int tickerHeadWidthFor(double widestTitle, int h);

}  // namespace overlay
