// The window between the run's passes: it answers while the calling thread
// waits for workers that are held back, a click and a change of the box
// made there reach the run at its next pass as if they had been made in
// it, and the horizontal range covers the lines from the first update on.
#include "FormFixture.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString CountPrefix = QStringLiteral("Zerlegungen als ägyptische Zahl = ");
const QString ExaminedSuffix = QStringLiteral(" untersuchte Mill. Partitionen");

// The pruned search on two workers with a pass at every million.
RunSettings OnTwoWorkers() {
  RunSettings Settings;
  Settings.Threads = 2;
  Settings.PassInterval = std::chrono::milliseconds(0);
  return Settings;
}

// Runs Action in the first pass over pending events, or in the window's
// first answer before it.
void AtFirstTurn(QObject* Context, std::function<void()> Action) {
  QTimer::singleShot(0, Context, std::move(Action));
}

} // namespace

class AnsweringTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;

  QString Text(const char* Name) {
    return Control<QWidget>(*Form, Name)->property("text").toString();
  }

  // A run for Input whose workers wait until the window has taken its turn
  // Turns times, every 5 ms of its event loop; Action runs at turn
  // ActAt. A window that takes no turn has its workers let go after 30 s,
  // so that the test fails rather than hangs.
  QStringList HeldRun(const QString& Input, int ActAt, const std::function<void()>& Action,
                      int& TurnsWhileHeld) {
    std::atomic<bool> Hold{true};
    detail::SearchKnobs Knobs;
    Knobs.HoldWorkers = &Hold;
    Form->SetRunSettings(OnTwoWorkers(), Knobs);
    SetInput(*Form, Input);
    constexpr int Turns = 8;
    TurnsWhileHeld = 0;
    QTimer Ticker;
    Ticker.setInterval(5);
    connect(&Ticker, &QTimer::timeout, this, [&] {
      if (!Hold.load())
        return;
      if (++TurnsWhileHeld == ActAt)
        Action();
      if (TurnsWhileHeld == Turns)
        Hold.store(false);
    });
    std::thread LetGo([&Hold] {
      for (int Waited = 0; Waited < 3000 && Hold.load(); ++Waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      Hold.store(false);
    });
    Ticker.start();
    Click(*Form);
    Ticker.stop();
    LetGo.join();
    return Lines(*Form);
  }

  // The same run without holding its workers, with Action in its first
  // turn.
  QStringList FreeRun(const QString& Input, const std::function<void()>& Action) {
    Form->SetRunSettings(OnTwoWorkers());
    SetInput(*Form, Input);
    AtFirstTurn(this, Action);
    Click(*Form);
    return Lines(*Form);
  }

private slots:
  void init() {
    Form = ShowForm();
    QVERIFY(Form != nullptr);
  }
  void cleanup() { Form.reset(); }

  void the_window_answers_while_the_workers_are_held_back() {
    int Turns = 0;
    QString Caption;
    const QStringList Held = HeldRun(
        "80", 2, [&] { Caption = Text("Button1"); }, Turns);
    QCOMPARE(Turns, 8);
    QCOMPARE(Caption, QStringLiteral("Abbruch"));
    QCOMPARE(Held.value(0), CountPrefix + "43");
    QCOMPARE(Held, FreeRun("80", [] {}));
  }

  // Taken while held back, before the first pass: the run stops at that
  // pass, with the lines a click carried out there leaves.
  void a_click_between_passes_stops_the_run_at_its_next_pass() {
    int Turns = 0;
    const QStringList Held = HeldRun(
        "80", 2, [&] { Click(*Form); }, Turns);
    QCOMPARE(Turns, 8);
    QCOMPARE(Held.value(1), "1" + ExaminedSuffix);
    QCOMPARE(Held, FreeRun("80", [&] { Click(*Form); }));
    QCOMPARE(Text("Button1"), QStringLiteral("Berechnung"));
  }

  // Unchecked while held back: the decompositions before the first pass
  // are still filtered, as if the click had waited for that pass.
  void a_change_of_the_box_between_passes_applies_from_the_next_pass() {
    auto* Box = Control<QCheckBox>(*Form, "CheckBox1");
    int Turns = 0;
    const QStringList Held = HeldRun(
        "80", 2, [&] { Click(*Form, "CheckBox1"); }, Turns);
    QCOMPARE(Turns, 8);
    QVERIFY(!Box->isChecked());
    Box->setChecked(true);
    QCOMPARE(Held, FreeRun("80", [&] { Click(*Form, "CheckBox1"); }));
    // Unchecked from the start, the run lists more: the box's moment shows.
    Box->setChecked(false);
    QVERIFY(FreeRun("80", [] {}).size() > Held.size());
  }

  // At the first turn that finds lines in the list, the horizontal range
  // already reaches the end of the widest, and the bar shows.
  void the_horizontal_range_covers_every_line_from_the_first_update() {
    Form = ShowForm(true);
    QVERIFY(Form != nullptr);
    auto* List = Control<QListWidget>(*Form, "ListBox1");
    Control<QCheckBox>(*Form, "CheckBox1")->setChecked(false);
    SetInput(*Form, "2000");
    // Which lines come first depends on when the window gets its first
    // turn, so every update is checked until one lists a line wider than
    // the view; that one stops the run.
    bool Wide = false;
    int Widest = 0;
    int Reach = 0;
    bool Covered = true;
    bool BarShown = false;
    QTimer Ticker;
    Ticker.setInterval(0);
    connect(&Ticker, &QTimer::timeout, this, [&] {
      if (Wide || List->count() == 0)
        return;
      QStyledItemDelegate Stock;
      QStyleOptionViewItem Option;
      Option.initFrom(List->viewport());
      Option.font = List->font();
      Option.fontMetrics = List->fontMetrics();
      Widest = 0;
      for (int Row = 0; Row < List->count(); ++Row)
        Widest = std::max(Widest, Stock.sizeHint(Option, List->model()->index(Row, 0)).width());
      QScrollBar* Bar = List->horizontalScrollBar();
      Reach = Bar->maximum() + List->viewport()->width();
      Covered = Covered && Reach >= Widest;
      if (Widest > List->viewport()->width()) {
        Wide = true;
        BarShown = Bar->isVisible();
        Click(*Form);
      }
    });
    Ticker.start();
    Click(*Form);
    Ticker.stop();
    QVERIFY(Wide);
    QVERIFY2(Covered, qPrintable(QStringLiteral("%1 for %2").arg(Reach).arg(Widest)));
    QVERIFY(BarShown);
  }
};

QTEST_MAIN(AnsweringTest)
#include "AnsweringTest.moc"
