// The window through one whole run for 2000 with its own pacing: the list
// shows the lines found so far at every pass, every line can be read to its
// end, and the progress and time texts stay whole in the room left of the
// button.
#include "FormFixture.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// What one pass over pending events left on the screen.
struct PassSeen {
  int Lines = 0;
  bool ListShowsText = false;
  QString Texts[2];
  bool TextsFit[2] = {false, false};
  bool FullSizeWouldFit[2] = {false, false};
  bool InFullSize[2] = {false, false};
};

// Whether the part of the window's screen image that the list's viewport
// covers holds dark pixels, as text on the list's white does. The offscreen
// platform grabs what the window last painted, not a fresh rendering.
bool ShowsText(TForm1& Form, QListWidget& List) {
  QWidget* Viewport = List.viewport();
  const QPoint At = Viewport->mapTo(&Form, QPoint(0, 0));
  const QImage Image =
      Form.screen()
          ->grabWindow(Form.winId(), At.x(), At.y(), Viewport->width(), Viewport->height())
          .toImage();
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if (qGray(Image.pixel(X, Y)) < 128)
        return true;
  return false;
}

// The text's room: from the label's left edge to Button1's.
int Room(const QLabel& Label, const QWidget& Button) {
  return Button.x() - Label.x();
}

} // namespace

class LongRunTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;
  QListWidget* List = nullptr;
  QLabel* Labels[2] = {nullptr, nullptr};
  QWidget* Button = nullptr;
  std::vector<PassSeen> Passes;

  void RecordPass() {
    PassSeen Seen;
    Seen.Lines = List->count();
    Seen.ListShowsText = ShowsText(*Form, *List);
    for (int Index = 0; Index < 2; ++Index) {
      const QLabel* Label = Labels[Index];
      const int Needed = QFontMetrics(Label->font()).horizontalAdvance(Label->text());
      Seen.Texts[Index] = Label->text();
      Seen.TextsFit[Index] = Label->width() >= Needed && Label->x() + Label->width() <= Button->x();
      // With half a line to spare, the text fits in the form's font.
      const QFontMetrics Full(Form->font());
      Seen.FullSizeWouldFit[Index] =
          Full.horizontalAdvance(Label->text()) + Full.height() / 2 <= Room(*Label, *Button);
      Seen.InFullSize[Index] = QFontMetrics(Label->font()).horizontalAdvance(Label->text()) ==
                               Full.horizontalAdvance(Label->text());
    }
    Passes.push_back(Seen);
  }

private slots:
  void initTestCase() {
    Form = ShowForm(true);
    QVERIFY(Form != nullptr);
    List = Control<QListWidget>(*Form, "ListBox1");
    Labels[0] = Control<QLabel>(*Form, "Label2");
    Labels[1] = Control<QLabel>(*Form, "Label3");
    Button = Control<QWidget>(*Form, "Button1");
    SetInput(*Form, "2000");
    // A zero timer is carried out once in every pass, after the repaints
    // that were waiting.
    QTimer AtEveryPass;
    AtEveryPass.setInterval(0);
    connect(&AtEveryPass, &QTimer::timeout, this, [this] { RecordPass(); });
    AtEveryPass.start();
    Click(*Form);
    AtEveryPass.stop();
    QCOMPARE(Lines(*Form).value(0), QStringLiteral("Zerlegungen als ägyptische Zahl > 128000"));
  }
  void cleanupTestCase() { Form.reset(); }

  // A pass shows what the one before it had listed at least: the lines
  // added since come into view as the list lays them out.
  void the_list_shows_its_lines_at_every_pass() {
    int Checked = 0;
    for (std::size_t Pass = 1; Pass < Passes.size(); ++Pass) {
      if (Passes[Pass - 1].Lines == 0)
        continue;
      ++Checked;
      QVERIFY2(Passes[Pass].ListShowsText,
               qPrintable(QStringLiteral("pass %1 of %2, %3 lines listed, shows a blank list")
                              .arg(Pass + 1)
                              .arg(Passes.size())
                              .arg(Passes[Pass].Lines)));
    }
    QVERIFY2(Checked >= 10, qPrintable(QString::number(Checked)));
  }

  // Each line's rectangle holds what a stock delegate needs to draw the
  // line whole, and the horizontal range reaches the end of the widest one.
  void every_line_reads_to_its_end() {
    QStyledItemDelegate Stock;
    QStyleOptionViewItem Option;
    Option.initFrom(List->viewport());
    Option.font = List->font();
    Option.fontMetrics = List->fontMetrics();
    int Widest = 0;
    for (int Row = 0; Row < List->count(); ++Row) {
      const QModelIndex Index = List->model()->index(Row, 0);
      const int Needed = Stock.sizeHint(Option, Index).width();
      Widest = std::max(Widest, Needed);
      const int Width = List->visualRect(Index).width();
      if (Width < Needed)
        QFAIL(qPrintable(QStringLiteral("line %1 (%2) is %3 wide of %4")
                             .arg(Row)
                             .arg(List->item(Row)->text())
                             .arg(Width)
                             .arg(Needed)));
    }
    QVERIFY(Widest > List->viewport()->width());
    QScrollBar* Bar = List->horizontalScrollBar();
    QVERIFY2(Bar->maximum() + List->viewport()->width() >= Widest,
             qPrintable(QStringLiteral("range %1 + %2 for %3")
                            .arg(Bar->maximum())
                            .arg(List->viewport()->width())
                            .arg(Widest)));
  }

  void progress_and_time_texts_stay_whole_left_of_the_button_data() {
    QTest::addColumn<int>("Label");
    QTest::newRow("progress") << 0;
    QTest::newRow("time") << 1;
  }
  // At every pass, and at the end; a text that fits in the form's font keeps
  // it.
  void progress_and_time_texts_stay_whole_left_of_the_button() {
    QFETCH(int, Label);
    RecordPass();
    qsizetype Longest = 0;
    for (std::size_t Pass = 0; Pass < Passes.size(); ++Pass) {
      const PassSeen& Seen = Passes[Pass];
      Longest = std::max(Longest, Seen.Texts[Label].size());
      QVERIFY2(Seen.TextsFit[Label], qPrintable(Seen.Texts[Label]));
      if (Seen.FullSizeWouldFit[Label])
        QVERIFY2(Seen.InFullSize[Label], qPrintable(Seen.Texts[Label]));
    }
    Passes.pop_back();
    // The largest part with the millions examined reaches 4 + 1 + 11
    // characters within the run's first tenths of a second.
    if (Label == 0)
      QVERIFY2(Longest >= 16, qPrintable(QString::number(Longest)));
  }

  // The widths of the last run's lines go with its lines.
  void a_new_run_measures_only_its_own_lines() {
    SetInput(*Form, "11");
    Click(*Form);
    QCOMPARE(Lines(*Form).value(3), QStringLiteral(" 6, 3, 2,  (streng)"));
    // The list lays its lines out when it next handles events.
    QTRY_COMPARE(List->horizontalScrollBar()->maximum(), 0);
  }
};

QTEST_MAIN(LongRunTest)
#include "LongRunTest.moc"
