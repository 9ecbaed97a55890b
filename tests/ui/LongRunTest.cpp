// The window through whole runs for 2000 with its own pacing, listing the
// strict decompositions and all 128000: the list shows the lines found so
// far at every pass, every line can be read to its end, and the progress and
// time texts stay whole in the room left of the button.
#include "FormFixture.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <array>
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

// One window, its run for 2000 and what each of its passes showed.
struct WatchedRun {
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
};

enum Listed { StrictOnly, Every };

} // namespace

class LongRunTest : public QObject {
  Q_OBJECT

  std::array<WatchedRun, 2> Runs;

  WatchedRun& RunOf(int Index) { return Runs[static_cast<std::size_t>(Index)]; }

  static void AddRuns() {
    QTest::addColumn<int>("Run");
    QTest::newRow("strict only") << int(StrictOnly);
    QTest::newRow("every decomposition") << int(Every);
  }

private slots:
  void initTestCase() {
    for (const Listed Which : {StrictOnly, Every}) {
      WatchedRun& Run = Runs[Which];
      Run.Form = ShowForm(true);
      QVERIFY(Run.Form != nullptr);
      Run.List = Control<QListWidget>(*Run.Form, "ListBox1");
      Run.Labels[0] = Control<QLabel>(*Run.Form, "Label2");
      Run.Labels[1] = Control<QLabel>(*Run.Form, "Label3");
      Run.Button = Control<QWidget>(*Run.Form, "Button1");
      Control<QCheckBox>(*Run.Form, "CheckBox1")->setChecked(Which == StrictOnly);
      SetInput(*Run.Form, "2000");
      // A zero timer is carried out once in every pass, after the repaints
      // that were waiting.
      QTimer AtEveryPass;
      AtEveryPass.setInterval(0);
      connect(&AtEveryPass, &QTimer::timeout, this, [&Run] { Run.RecordPass(); });
      AtEveryPass.start();
      Click(*Run.Form);
      AtEveryPass.stop();
      QCOMPARE(Lines(*Run.Form).value(0),
               QStringLiteral("Zerlegungen als ägyptische Zahl > 128000"));
    }
    // The run ends with the decomposition that takes the count past 128000.
    QCOMPARE(Runs[Every].List->count(), 3 + 128001);
  }
  void cleanupTestCase() {
    for (WatchedRun& Run : Runs)
      Run.Form.reset();
  }

  void the_list_shows_its_lines_at_every_pass_data() { AddRuns(); }
  // A pass shows what the one before it had listed at least: the lines
  // added since come into view as the list lays them out.
  void the_list_shows_its_lines_at_every_pass() {
    QFETCH(int, Run);
    const std::vector<PassSeen>& Passes = RunOf(Run).Passes;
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

  void every_line_reads_to_its_end_data() { AddRuns(); }
  // Each line's rectangle holds what a stock delegate needs to draw the
  // line whole, and the horizontal range reaches the end of the widest one.
  void every_line_reads_to_its_end() {
    QFETCH(int, Run);
    QListWidget* List = RunOf(Run).List;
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
    QTest::addColumn<int>("Run");
    QTest::addColumn<int>("Label");
    QTest::newRow("progress, strict only") << int(StrictOnly) << 0;
    QTest::newRow("time, strict only") << int(StrictOnly) << 1;
    QTest::newRow("progress, every decomposition") << int(Every) << 0;
    QTest::newRow("time, every decomposition") << int(Every) << 1;
  }
  // At every pass, and at the end; a text that fits in the form's font keeps
  // it.
  void progress_and_time_texts_stay_whole_left_of_the_button() {
    QFETCH(int, Run);
    QFETCH(int, Label);
    std::vector<PassSeen>& Passes = RunOf(Run).Passes;
    RunOf(Run).RecordPass();
    qsizetype Longest = 0;
    for (const PassSeen& Seen : Passes) {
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
    WatchedRun& Run = Runs[StrictOnly];
    SetInput(*Run.Form, "11");
    Click(*Run.Form);
    QCOMPARE(Lines(*Run.Form).value(3), QStringLiteral(" 6, 3, 2,  (streng)"));
    // The list lays its lines out when it next handles events.
    QTRY_COMPARE(Run.List->horizontalScrollBar()->maximum(), 0);
  }
};

QTEST_MAIN(LongRunTest)
#include "LongRunTest.moc"
