// How often the window answers during a run of its own: the real TForm1,
// its own settings (the pruned search on every core, passes paced by the
// clock), a click on Button1, and while the run lasts a timer every 5 ms
// that asks the list to repaint, as a window dragged across it would. The
// counters are the longest and the mean time between the timer's turns (the
// window looking at its events, a click among them) and between the list's
// repaints, in milliseconds of wall time. On the offscreen platform unless
// QT_QPA_PLATFORM says otherwise (xcb under Xvfb, for instance).
#include "Controls.h"
#include "TForm1.h"

#include "quorvel/AvailableCores.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

using namespace quorvel;

class PaintWatch : public QObject {
public:
  explicit PaintWatch(const QElapsedTimer& TheClock) : Clock(TheClock) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint)
      Paints.push_back(Clock.nsecsElapsed());
    return QObject::eventFilter(Watched, Event);
  }
  const QElapsedTimer& Clock;
  std::vector<qint64> Paints;
};

struct Gaps {
  double Longest = 0;
  double Mean = 0;
};

// Between consecutive moments, and from the run's start to the first and
// from the last to the run's end.
Gaps GapsOf(std::vector<qint64> Moments, qint64 End) {
  Moments.insert(Moments.begin(), 0);
  Moments.push_back(End);
  Gaps Result;
  for (std::size_t K = 1; K < Moments.size(); ++K)
    Result.Longest = std::max(Result.Longest, static_cast<double>(Moments[K] - Moments[K - 1]));
  Result.Longest /= 1e6;
  Result.Mean = static_cast<double>(End) / 1e6 / static_cast<double>(Moments.size() - 1);
  return Result;
}

// Arguments: n, and 1 to list every decomposition (the box unchecked).
void WindowRun(benchmark::State& Bench) {
  TForm1 Form;
  Form.show();
  Form.Edit1->setText(QString::number(Bench.range(0)));
  Form.CheckBox1->setChecked(Bench.range(1) == 0);
  // A first run leaves the list full, as a user's second run finds it.
  Form.Button1->click();
  for (auto _ : Bench) {
    QElapsedTimer Clock;
    PaintWatch Watch(Clock);
    Form.ListBox1->viewport()->installEventFilter(&Watch);
    std::vector<qint64> Turns;
    QTimer Ticker;
    Ticker.setInterval(5);
    QObject::connect(&Ticker, &QTimer::timeout, [&] {
      Turns.push_back(Clock.nsecsElapsed());
      Form.ListBox1->viewport()->update();
    });
    Ticker.start();
    Clock.start();
    Form.Button1->click();
    const qint64 End = Clock.nsecsElapsed();
    Ticker.stop();
    Form.ListBox1->viewport()->removeEventFilter(&Watch);
    const Gaps Turn = GapsOf(Turns, End);
    const Gaps Paint = GapsOf(Watch.Paints, End);
    Bench.counters["turns"] = static_cast<double>(Turns.size());
    Bench.counters["turn_gap_max_ms"] = Turn.Longest;
    Bench.counters["turn_gap_mean_ms"] = Turn.Mean;
    Bench.counters["paints"] = static_cast<double>(Watch.Paints.size());
    Bench.counters["paint_gap_max_ms"] = Paint.Longest;
    Bench.counters["paint_gap_mean_ms"] = Paint.Mean;
  }
  Bench.counters["threads"] = AvailableCores();
  Bench.counters["lines"] = Form.ListBox1->count();
}
BENCHMARK(WindowRun)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({250, 1})
    ->ArgNames({"n", "all"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
