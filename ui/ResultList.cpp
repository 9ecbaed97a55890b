// The result list's painting, line widths, and copying of its selection.
#include "ResultList.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>
#include <limits>
#include <vector>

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

  // The list's own Ctrl+C copies only the current line; these shortcuts
  // take the key first, and the same actions make the right-click menu.
  // They act only while the list has the focus, so Ctrl+C and Ctrl+A in
  // Edit1 keep their meaning there.
  Copy = new QAction(QStringLiteral("Kopieren"), this);
  Copy->setShortcut(QKeySequence::Copy);
  Copy->setShortcutContext(Qt::WidgetShortcut);
  Copy->setEnabled(false);
  connect(Copy, &QAction::triggered, this, &ResultList::CopySelection);
  addAction(Copy);
  auto* SelectEverything = new QAction(QStringLiteral("Alles auswählen"), this);
  SelectEverything->setShortcut(QKeySequence::SelectAll);
  SelectEverything->setShortcutContext(Qt::WidgetShortcut);
  connect(SelectEverything, &QAction::triggered, this, &QAbstractItemView::selectAll);
  addAction(SelectEverything);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Copy->setEnabled(selectionModel()->hasSelection()); });
}

// Sorting the rows costs far less than asking for each of a long list's
// rows whether it is selected, which searches every range of a selection
// made with Ctrl-clicks.
QString ResultList::SelectedText() const {
  const QModelIndexList Selected = selectionModel()->selectedIndexes();
  std::vector<int> Rows;
  Rows.reserve(static_cast<std::size_t>(Selected.size()));
  for (const QModelIndex& Index : Selected)
    Rows.push_back(Index.row());
  std::sort(Rows.begin(), Rows.end());
  QStringList Texts;
  Texts.reserve(static_cast<qsizetype>(Rows.size()));
  for (const int Row : Rows)
    Texts << item(Row)->text();
  return Texts.join(QLatin1Char('\n'));
}

void ResultList::CopySelection() {
  if (selectionModel()->hasSelection())
    QGuiApplication::clipboard()->setText(SelectedText());
}

// With Kopieren disabled the key comes here, and the list's own handling
// would copy the current line, selected or not.
void ResultList::keyPressEvent(QKeyEvent* Event) {
  if (Event->matches(QKeySequence::Copy)) {
    CopySelection();
    Event->accept();
    return;
  }
  QListWidget::keyPressEvent(Event);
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

// Clearing the list is the only way its lines go. The selection goes with
// them without a signal of its own.
void ResultList::reset() {
  MeasureAll();
  QListWidget::reset();
  Copy->setEnabled(false);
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
