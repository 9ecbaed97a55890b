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

  // One line is selectable at a time. The list's own Ctrl+C copies the
  // current line whether it is selected or not; this shortcut takes the key
  // first, and with "Alles kopieren", which takes the whole list at once,
  // it makes the right-click menu. The shortcut acts only while the list
  // has the focus, so Ctrl+C in Edit1 keeps its meaning there.
  Copy = new QAction(QStringLiteral("Kopieren"), this);
  Copy->setShortcut(QKeySequence::Copy);
  Copy->setShortcutContext(Qt::WidgetShortcut);
  Copy->setEnabled(false);
  connect(Copy, &QAction::triggered, this, &ResultList::CopySelection);
  addAction(Copy);
  CopyEverything = new QAction(QStringLiteral("Alles kopieren"), this);
  CopyEverything->setEnabled(false);
  connect(CopyEverything, &QAction::triggered, this, &ResultList::CopyAll);
  addAction(CopyEverything);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Copy->setEnabled(selectionModel()->hasSelection()); });
  connect(model(), &QAbstractItemModel::rowsInserted, this,
          [this] { CopyEverything->setEnabled(true); });
}

QString ResultList::SelectedText() const {
  const QList<QListWidgetItem*> Selected = selectedItems();
  return Selected.isEmpty() ? QString() : Selected.front()->text();
}

void ResultList::CopySelection() {
  if (selectionModel()->hasSelection())
    QGuiApplication::clipboard()->setText(SelectedText());
}

void ResultList::CopyAll() {
  if (count() == 0)
    return;
  QStringList Texts;
  Texts.reserve(count());
  for (int Row = 0; Row < count(); ++Row)
    Texts << item(Row)->text();
  QGuiApplication::clipboard()->setText(Texts.join(QLatin1Char('\n')));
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
  CopyEverything->setEnabled(count() > 0);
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
