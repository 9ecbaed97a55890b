// The result list's painting and line widths.
#include "ResultList.h"

#include <QEvent>
#include <QFontMetricsF>

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

// Kerning and rounding may make a line's text wider than the sum of its
// characters' advances, by far less than this share of a pixel per
// character; in DejaVu Sans the lines of a run measured no wider than the
// sum at all.
constexpr qreal PairSlack = 0.125;

} // namespace

QSize WidestLineDelegate::sizeHint(const QStyleOptionViewItem& Option,
                                   const QModelIndex& Index) const {
  const QSize Own = LineSize(Option, Index);
  return {std::max(Own.width(), Widest), Own.height()};
}

ResultList::ResultList(QWidget* Parent) : QListWidget(Parent), Lines(new WidestLineDelegate(this)) {
  setItemDelegate(Lines);
  // Every line is one line of text: the view lays out a list of many
  // thousand lines without measuring each one at every pass of a run.
  setUniformItemSizes(true);
  // Every line is as wide as the widest, so none needs shortening; should
  // one still not fit, it is cut at the edge rather than given an ellipsis
  // over a part that scrolling would show.
  setTextElideMode(Qt::ElideNone);
  MeasureAll();
}

// Each new line is measured once, as it comes, not every line at every
// layout. Measuring a line exactly took 8 to 13 microseconds here, many
// times what adding it costs, and measuring every line made a run for 2000
// that lists all 128000 lines take about half as long again; so a line is
// measured only when the sum of its characters' advances, a table look-up
// each, does not rule out that it is the widest.
void ResultList::Measure(int Start, int End) {
  for (int Row = Start; Row <= End; ++Row) {
    const QModelIndex Index = model()->index(Row, 0);
    const QString Text = Index.data(Qt::DisplayRole).toString();
    qreal Estimate = PairSlack * static_cast<qreal>(Text.size());
    for (const QChar Character : Text)
      Estimate += Character.unicode() < Advances.size() ? Advances[Character.unicode()]
                                                        : std::numeric_limits<qreal>::infinity();
    if (Estimate <= WidestText)
      continue;
    QStyleOptionViewItem Option;
    initViewItemOption(&Option);
    WidestText = std::max(WidestText, QFontMetricsF(font()).horizontalAdvance(Text));
    Lines->Widest = std::max(Lines->Widest, Lines->LineSize(Option, Index).width());
  }
}

void ResultList::MeasureAll() {
  const QFontMetricsF Metrics(font());
  for (std::size_t Code = 0; Code < Advances.size(); ++Code)
    Advances[Code] = Metrics.horizontalAdvance(QChar(static_cast<char16_t>(Code)));
  WidestText = 0;
  Lines->Widest = 0;
  Measure(0, count() - 1);
}

void ResultList::rowsInserted(const QModelIndex& Parent, int Start, int End) {
  Measure(Start, End);
  QListWidget::rowsInserted(Parent, Start, End);
}

// Clearing the list is the only way its lines go.
void ResultList::reset() {
  MeasureAll();
  QListWidget::reset();
}

void ResultList::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange)
    MeasureAll();
  QListWidget::changeEvent(Event);
}

// The list view forgets where its lines are whenever lines are added and
// lays them out again only from a timer, which a pass over pending events
// carries out after the repaints that were already waiting; painting before
// that would show a blank list. Laying out here instead costs nothing more:
// the layout is done once either way, and the timer then finds nothing to do.
void ResultList::paintEvent(QPaintEvent* Event) {
  executeDelayedItemsLayout();
  QListWidget::paintEvent(Event);
}

} // namespace quorvel
