// The start/stop toggle through real clicks: a whole run, a stop within one
// pass, changes made during a run, activation and closing during a run.
#include "FormFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QString CountPrefix = QStringLiteral("Zerlegungen als ägyptische Zahl = ");
const QString ExaminedSuffix = QStringLiteral(" untersuchte Mill. Partitionen");

// The run for 11: candidates 10 down to 2, 58 partitions, one decomposition.
QStringList ListFor11() {
  return {CountPrefix + "1", "5" + Separator() + "8E-5" + ExaminedSuffix, " ",
          " 6, 3, 2,  (streng)"};
}

// Runs Action in the first pass over pending events of the run that the
// caller starts next: a zero timer is due at once, but only the run's own
// pass carries it out.
void AtFirstPass(QObject* Context, std::function<void()> Action) {
  QTimer::singleShot(0, Context, std::move(Action));
}

} // namespace

class RunControlTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;

  QString Text(const char* Name) {
    return Control<QWidget>(*Form, Name)->property("text").toString();
  }

  // The next run starts and ends as a run does from idle.
  void ExpectIdle() {
    QCOMPARE(Text("Button1"), QStringLiteral("Berechnung"));
    SetInput(*Form, "11");
    Click(*Form);
    QCOMPARE(Lines(*Form), ListFor11());
  }

private slots:
  void init() {
    Form = ShowForm();
    QVERIFY(Form != nullptr);
  }
  void cleanup() { Form.reset(); }

  void a_click_runs_the_search_and_lists_its_result_data() {
    QTest::addColumn<QString>("Input");
    QTest::newRow("11") << "11";
    QTest::newRow("leading blanks") << "  11";
    QTest::newRow("plus sign") << "+11";
  }
  void a_click_runs_the_search_and_lists_its_result() {
    QFETCH(QString, Input);
    SetInput(*Form, Input);
    Click(*Form);
    QCOMPARE(Lines(*Form), ListFor11());
    QCOMPARE(Text("Edit1"), QStringLiteral("11"));
    QCOMPARE(Text("Label2"), QStringLiteral("-"));
    const QRegularExpression Seconds("^\\d+(" + QRegularExpression::escape(Separator()) +
                                     "\\d+)?(E-?\\d+)? s$");
    QVERIFY2(Seconds.match(Text("Label3")).hasMatch(), qPrintable(Text("Label3")));
    QCOMPARE(Text("Button1"), QStringLiteral("Berechnung"));
  }

  // Without a window manager a window is never activated; the first click
  // must still start a run rather than only leave the created state. (The
  // offscreen platform activates whatever is shown, so this form stays
  // hidden and its button is clicked programmatically.)
  void a_click_on_a_window_never_activated_runs_the_search() {
    TForm1 Unactivated;
    SetInput(Unactivated, QStringLiteral("11"));
    Control<QPushButton>(Unactivated, "Button1")->click();
    QCOMPARE(Lines(Unactivated), ListFor11());
  }

  // The window's own search: pruned, with passes paced by the clock.
  void the_windows_own_search_lists_the_same_and_answers_a_stop() {
    Form = ShowForm(true);
    QVERIFY(Form != nullptr);
    SetInput(*Form, QStringLiteral("200"));
    Click(*Form);
    QStringList Listed = Lines(*Form);
    QCOMPARE(Listed.value(0), CountPrefix + "9631");
    QCOMPARE(Listed.size(), 3 + 191);

    // 2000 ends at its limit of decompositions only after seconds, passing
    // millions all the while; a stop at the first pass ends it before.
    SetInput(*Form, QStringLiteral("2000"));
    AtFirstPass(this, [&] { Click(*Form); });
    Click(*Form);
    Listed = Lines(*Form);
    QVERIFY(Listed.size() >= 3);
    QVERIFY2(Listed[0].startsWith(CountPrefix), qPrintable(Listed[0]));
    QVERIFY2(Listed[1].endsWith(ExaminedSuffix), qPrintable(Listed[1]));
    QCOMPARE(Text("Button1"), QStringLiteral("Berechnung"));
    ExpectIdle();
  }

  // The click waits until the first pass, after one million partitions.
  void a_click_during_a_run_stops_it_within_one_pass() {
    QString CaptionDuringRun;
    AtFirstPass(this, [&] {
      CaptionDuringRun = Text("Button1");
      Click(*Form);
    });
    Click(*Form);
    QCOMPARE(CaptionDuringRun, QStringLiteral("Abbruch"));
    const QStringList Listed = Lines(*Form);
    QVERIFY(Listed.size() >= 3);
    QVERIFY2(Listed[0].startsWith(CountPrefix), qPrintable(Listed[0]));
    QCOMPARE(Listed[1], "1" + ExaminedSuffix);
    QCOMPARE(Listed[2], QStringLiteral(" "));
    // With the box checked only strict decompositions are listed, and the
    // count includes every one found so far.
    QVERIFY(Listed[0].mid(CountPrefix.size()).toInt() >= Listed.size() - 3);
    for (const QString& Line : Listed.mid(3))
      QVERIFY2(Line.endsWith(QStringLiteral(" (streng)")), qPrintable(Line));
    QCOMPARE(Text("Label2"), QStringLiteral("-"));
    ExpectIdle();
  }

  // A double click carried out in one pass: the first click stops the run,
  // the second must not start a run nested inside the one that is ending.
  void two_clicks_in_one_pass_stop_the_run_and_start_none() {
    AtFirstPass(this, [&] {
      Click(*Form);
      Click(*Form);
    });
    Click(*Form);
    const QStringList Listed = Lines(*Form);
    QCOMPARE(Listed.filter(CountPrefix).size(), 1);
    QCOMPARE(Listed.filter(ExaminedSuffix).size(), 1);
    QCOMPARE(Listed.value(1), "1" + ExaminedSuffix);
    ExpectIdle();
  }

  // The box is read for each decomposition that is not strict, so the ones
  // found after the change are listed and those found before stay unlisted.
  void unchecking_the_box_during_a_run_lists_later_decompositions() {
    auto* Box = Control<QCheckBox>(*Form, "CheckBox1");
    Box->setChecked(false);
    Click(*Form);
    const QStringList All = Lines(*Form).mid(3);
    QCOMPARE(All.size(), 43);

    Box->setChecked(true);
    AtFirstPass(this, [&] { Click(*Form, "CheckBox1"); });
    Click(*Form);
    QVERIFY(!Box->isChecked());
    const QStringList Listed = Lines(*Form);
    QCOMPARE(Listed.value(0), CountPrefix + "43");
    const QStringList Found = Listed.mid(3);
    // Found is All with the lines before the change reduced to strict ones.
    const QString Strict = QStringLiteral(" (streng)");
    qsizetype Changed = 0;
    while (Changed <= All.size() && Found != All.first(Changed).filter(Strict) + All.mid(Changed))
      ++Changed;
    QVERIFY2(Changed <= All.size(), qPrintable(Found.join('|')));
    QVERIFY(All.first(Changed).filter(Strict).size() < Changed);
    QVERIFY(All.mid(Changed).filter(Strict).size() < All.size() - Changed);
  }

  void typing_into_the_edit_during_a_run_changes_only_the_next_run() {
    AtFirstPass(this, [&] {
      auto* Edit = Control<QLineEdit>(*Form, "Edit1");
      QTest::mouseClick(Edit, Qt::LeftButton);
      QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(Edit, "11");
    });
    Click(*Form);
    QCOMPARE(Lines(*Form).value(0), CountPrefix + "43");
    QCOMPARE(Text("Edit1"), QStringLiteral("11"));
    Click(*Form);
    QCOMPARE(Lines(*Form), ListFor11());
  }

  // Another window taking the activation, minimising and restoring: none of
  // it is the form's first activation again, so the run is not stopped.
  void activation_changes_during_a_run_leave_it_running() {
    QWidget Other;
    Other.setWindowTitle(QStringLiteral("Other"));
    bool LostActivation = false;
    bool Regained = false;
    AtFirstPass(this, [&] {
      Other.show();
      Other.activateWindow();
      LostActivation = QTest::qWaitForWindowActive(&Other) && !Form->isActiveWindow();
      Form->activateWindow();
      Regained = QTest::qWaitForWindowActive(Form.get());
      Form->showMinimized();
      QApplication::processEvents();
      Form->showNormal();
      Form->activateWindow();
      QApplication::processEvents();
    });
    Click(*Form);
    QVERIFY(LostActivation);
    QVERIFY(Regained);
    QCOMPARE(Lines(*Form).mid(0, 2),
             (QStringList{CountPrefix + "43", "30" + Separator() + "12" + ExaminedSuffix}));
  }

  // Closing during a run leaves the window shown until the run has ended,
  // stopped or not; then the event loop ends. The program's own loop is
  // run here, watched by a timer that fails it when it does not return.
  void closing_during_a_run_ends_the_program_after_the_run_data() {
    QTest::addColumn<bool>("StopAfterClose");
    QTest::addColumn<QString>("ExaminedLine");
    QTest::newRow("run to its end") << false << "30" + Separator() + "12" + ExaminedSuffix;
    QTest::newRow("stopped after closing") << true << "2" + ExaminedSuffix;
  }
  void closing_during_a_run_ends_the_program_after_the_run() {
    QFETCH(bool, StopAfterClose);
    QFETCH(QString, ExaminedLine);
    QApplication::setQuitOnLastWindowClosed(true);
    bool ShownAfterClose = false;
    QString ProgressAfterClose;
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    Watchdog.start(120000);
    QTimer::singleShot(0, this, [&] {
      AtFirstPass(this, [&] {
        Form->close();
        ShownAfterClose = Form->isVisible();
        AtFirstPass(this, [&] {
          ProgressAfterClose = Text("Label2");
          if (StopAfterClose)
            Click(*Form);
        });
      });
      Click(*Form);
    });
    const int ExitCode = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(ExitCode, 0);
    QVERIFY(ShownAfterClose);
    QCOMPARE(ProgressAfterClose, QStringLiteral("28:1"));
    QVERIFY(!Form->isVisible());
    QCOMPARE(Lines(*Form).value(1), ExaminedLine);
  }

  void closing_when_idle_ends_the_program_at_once() {
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    Watchdog.start(120000);
    QTimer::singleShot(0, Form.get(), &QWidget::close);
    const int ExitCode = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    QCOMPARE(ExitCode, 0);
    QVERIFY(!Form->isVisible());
  }
};

QTEST_MAIN(RunControlTest)
#include "RunControlTest.moc"
