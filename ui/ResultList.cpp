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
// character (none at all for the lines of a run in DejaVu Sans).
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
// layout. Measuring a line exactly takes some microseconds, far more than
// the rest of adding it, and a run adds up to 128000 lines; so a line is
// measured only when the estimate from its characters' advances does not
// rule out that it is the widest.
void ResultList::Measure(int Start, int End) {
  QStyleOptionViewItem Option;
  initViewItemOption(&Option);
  const QFontMetricsF Metrics(font());
  for (int Row = Start; Row <= End; ++Row) {
    const QModelIndex Index = model()->index(Row, 0);
    const QString Text = Index.data(Qt::DisplayRole).toString();
    qreal Estimate = PairSlack * static_cast<qreal>(Text.size());
    for (const QChar Character : Text)
      Estimate += Character.unicode() < Advances.size() ? Advances[Character.unicode()]
                                                        : std::numeric_limits<qreal>::infinity();
    if (Estimate <= WidestText)
      continue;
    WidestText = std::max(WidestText, Metrics.horizontalAdvance(Text));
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
