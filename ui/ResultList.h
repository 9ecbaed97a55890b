// The window's result list: a plain list of one-line texts that paints the
// lines it holds whenever it is painted, gives every line the width of the
// widest one, so that none is cut short and the horizontal scroll range
// reaches the end of each, and copies the selected line, or every line,
// as text.
#pragma once

#include <QListWidget>
#include <QStyledItemDelegate>

#include <array>

class QAction;

namespace quorvel {

// All lines are one line of text in one font, so the list lays them out as
// uniform in size and asks for that size once per layout. This delegate
// answers with the widest line listed so far, so that the size of the first
// line does not cut the longer ones short.
class WidestLineDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

  // The size a line needs for itself, as the stock delegate measures it.
  QSize LineSize(const QStyleOptionViewItem& Option, const QModelIndex& Index) const {
    return QStyledItemDelegate::sizeHint(Option, Index);
  }

  int Widest = 0;
};

class ResultList : public QListWidget {
  Q_OBJECT
public:
  explicit ResultList(QWidget* Parent = nullptr);

  // The selected line as the list shows it (one line is selectable at a
  // time), or nothing.
  QString SelectedText() const;

  // Lays out the lines added since the last layout, which the list
  // otherwise does only while it paints: the scroll bars those lines need
  // then take their place before the paint rather than at the next one.
  void LayOutAddedLines() { executeDelayedItemsLayout(); }

public slots:
  // Puts SelectedText() on the clipboard as plain text; without a
  // selection it leaves the clipboard as it was.
  void CopySelection();
  // Puts every line of the list on the clipboard, as SelectedText() would
  // give them all; an empty list leaves the clipboard as it was.
  void CopyAll();

protected:
  void rowsInserted(const QModelIndex& Parent, int Start, int End) override;
  void reset() override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  void Measure(int Start, int End);
  void MeasureAll();

  WidestLineDelegate* Lines = nullptr;
  QAction* Copy = nullptr;
  QAction* CopyEverything = nullptr;
  // Advances of the ASCII characters in the list's font, for an estimate of
  // a line's width that costs a table look-up per character.
  std::array<qreal, 128> Advances{};
  // The widest text of the lines measured exactly, without the margins.
  qreal WidestText = 0;
};

} // namespace quorvel
