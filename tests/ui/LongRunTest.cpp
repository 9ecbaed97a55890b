// The window through whole runs for 2000 with its own pacing, listing the
// strict decompositions and all 128000, and through a run for 90 with a
// pass at every million, whose passes are known in number: the list shows
// the lines found so far at every pass, every line can be read to its end,
// and the progress and time texts stay whole in the room left of the
// button.
#include "FormFixture.h"

#include "quorvel/search/RunWindow.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>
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

enum Listed { StrictOnly, Every, EveryMillion };

} // namespace

class LongRunTest : public QObject {
  Q_OBJECT

  std::array<WatchedRun, 3> Runs;

  WatchedRun& RunOf(int Index) { return Runs[static_cast<std::size_t>(Index)]; }

  static void AddRuns() {
    QTest::addColumn<int>("Run");
    QTest::newRow("strict only") << int(StrictOnly);
    QTest::newRow("every decomposition") << int(Every);
  }

private slots:
  void initTestCase() {
    for (const Listed Which : {StrictOnly, Every, EveryMillion}) {
      WatchedRun& Run = Runs[Which];
      // The runs for 2000 pass as the window paces them, so how many passes
      // they make depends on the machine; the exhaustive run for 90 makes
      // one at each of its 100 millions, 78 decompositions spread over them.
      Run.Form = ShowForm(Which != EveryMillion);
      QVERIFY(Run.Form != nullptr);
      Run.List = Control<QListWidget>(*Run.Form, "ListBox1");
      Run.Labels[0] = Control<QLabel>(*Run.Form, "Label2");
      Run.Labels[1] = Control<QLabel>(*Run.Form, "Label3");
      Run.Button = Control<QWidget>(*Run.Form, "Button1");
      Control<QCheckBox>(*Run.Form, "CheckBox1")->setChecked(Which == StrictOnly);
      SetInput(*Run.Form, Which == EveryMillion ? "90" : "2000");
      // A zero timer is carried out once in every pass, after the repaints
      // that were waiting.
      QTimer AtEveryPass;
      AtEveryPass.setInterval(0);
      connect(&AtEveryPass, &QTimer::timeout, this, [&Run] { Run.RecordPass(); });
      AtEveryPass.start();
      Click(*Run.Form);
      AtEveryPass.stop();
      QCOMPARE(Lines(*Run.Form).value(0),
               Which == EveryMillion ? QStringLiteral("Zerlegungen als ägyptische Zahl = 78")
                                     : QStringLiteral("Zerlegungen als ägyptische Zahl > 128000"));
    }
    // The run ends with the decomposition that takes the count past 128000.
    QCOMPARE(Runs[Every].List->count(), 3 + 128001);
    QCOMPARE(Runs[EveryMillion].List->count(), 3 + 78);
  }
  void cleanupTestCase() {
    for (WatchedRun& Run : Runs)
      Run.Form.reset();
  }

  void the_list_shows_its_lines_at_every_pass_data() {
    AddRuns();
    QTest::newRow("every decomposition, a pass at every million") << int(EveryMillion);
  }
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
    // Only the run with a pass at every million has a number of passes that
    // the machine's speed cannot lower.
    if (Run == EveryMillion)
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
    for (const PassSeen& Seen : Passes) {
      QVERIFY2(Seen.TextsFit[Label], qPrintable(Seen.Texts[Label]));
      if (Seen.FullSizeWouldFit[Label])
        QVERIFY2(Seen.InFullSize[Label], qPrintable(Seen.Texts[Label]));
    }
    Passes.pop_back();
  }

  // The widest texts a run for 2000 can write, through the window's own
  // operations, whatever passes a run happened to make: the largest part
  // with 12 digits of millions (a run for 2000 examines up to 4.7e17
  // partitions before its limit), and time texts of the four-digit format.
  void the_widest_texts_a_run_writes_fit_left_of_the_button() {
    WatchedRun& Run = Runs[StrictOnly];
    const std::unique_ptr<RunWindow> Operations = Run.Form->RunOperations();
    const int Height = Run.Labels[0]->height();
    Operations->SetProgressText("1999:471234567890");
    Operations->SetTimeText("0.0006043 s");
    Run.RecordPass();
    Operations->SetTimeText("1.234E-5 s");
    Run.RecordPass();
    for (const std::size_t Index : {Run.Passes.size() - 2, Run.Passes.size() - 1}) {
      const PassSeen& Seen = Run.Passes[Index];
      for (int Label = 0; Label < 2; ++Label)
        QVERIFY2(Seen.TextsFit[Label], qPrintable(Seen.Texts[Label]));
    }
    QCOMPARE(Run.Passes.back().Texts[0], QStringLiteral("1999:471234567890"));
    // Too wide for the form's font: the fitting must have done its work.
    QVERIFY(!Run.Passes.back().FullSizeWouldFit[0]);
    QCOMPARE(Run.Labels[0]->height(), Height);
    Run.Passes.resize(Run.Passes.size() - 2);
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
