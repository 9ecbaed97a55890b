// Errors of a run: the box that shows them (text, title, icon, button), the
// window left idle afterwards, and the application title rule.
#include "ErrorBox.h"
#include "FormFixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

using namespace quorvel;
using namespace quorvel::test;

// Each data row gets a new window, because init and cleanup surround every row. The first test
// enters a text that a run rejects, clicks the button, reads the message box from a timer while
// the click is still blocked, and then shows that the same window can finish a valid run. The
// second test only calls ApplicationTitle on sample paths; the box's title is expected to follow
// the same rule.
class ErrorBoxTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;

private slots:
  void init() {
    Form = ShowForm();
    QVERIFY(Form != nullptr);
  }
  void cleanup() { Form.reset(); }

  void a_failed_run_shows_its_error_in_a_box_data() {
    QTest::addColumn<QString>("Input");
    QTest::addColumn<QString>("Message");
    // clang-format off
    QTest::newRow("abc") << "abc" << "'abc' is not a valid integer value.";
    QTest::newRow("empty") << "" << "'' is not a valid integer value.";
    QTest::newRow("trailing blank") << "80 " << "'80 ' is not a valid integer value.";
    QTest::newRow("umlaut") << "ä" << "'ä' is not a valid integer value.";
    // -5 is a valid integer, so it gets past the conversion that stops the other rows and fails
    // with a different message.
    QTest::newRow("negative") << "-5" << "Invalid floating point operation.";
    // clang-format on
  }
  void a_failed_run_shows_its_error_in_a_box() {
    QFETCH(QString, Input);
    QFETCH(QString, Message);
    SetInput(*Form, Input);
    // Values are copied out while the box is open and compared after the click, so a failed check
    // cannot leave the box open and the click stuck.
    struct Seen {
      bool Shown = false;
      bool FormBlocked = false;
      QString Text, Title;
      QMessageBox::Icon Icon = QMessageBox::NoIcon;
      QMessageBox::StandardButtons Buttons;
      qsizetype ButtonCount = 0;
    } Box;
    // The box runs its own loop inside the click; the timer fires there.
    QTimer Reader;
    Reader.setSingleShot(true);
    connect(&Reader, &QTimer::timeout, [&] {
      auto* Shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (Shown == nullptr)
        return;
      Box = {true,
             !Form->isEnabled() || QApplication::activeModalWidget() != Form.get(),
             Shown->text(),
             Shown->windowTitle(),
             Shown->icon(),
             Shown->standardButtons(),
             Shown->buttons().size()};
      // Pressing Ok ends the box's loop and lets Click return, so everything must be read before
      // this.
      QTest::mouseClick(Shown->button(QMessageBox::Ok), Qt::LeftButton);
    });
    Reader.start(0);
    Click(*Form);
    QVERIFY(Box.Shown);
    QCOMPARE(Box.Text, Message);
    QCOMPARE(Box.Title, QStringLiteral("Errorboxtest"));
    QCOMPARE(Box.Icon, QMessageBox::Critical);
    QCOMPARE(Box.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(Box.ButtonCount, 1);
    QVERIFY(Box.FormBlocked);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The run got as far as clearing the list; the window is idle again.
    QVERIFY(Lines(*Form).isEmpty());
    QCOMPARE(Control<QLineEdit>(*Form, "Edit1")->text(), Input);
    QCOMPARE(Control<QLabel>(*Form, "Label2")->text(), QStringLiteral("Partition"));
    QCOMPARE(Control<QPushButton>(*Form, "Button1")->text(), QStringLiteral("Berechnung"));
    QTRY_COMPARE(QApplication::focusWidget(), Control<QWidget>(*Form, "Button1"));
    SetInput(*Form, "11");
    Click(*Form);
    // Rows 0 to 2 hold the summary, so row 3 is the first decomposition: 6 + 3 + 2 = 11 and 1/6 +
    // 1/3 + 1/2 = 1.
    QCOMPARE(Lines(*Form).value(3), QStringLiteral(" 6, 3, 2,  (streng)"));
  }

  void application_title_follows_the_executable_name_data() {
    QTest::addColumn<QString>("Path");
    QTest::addColumn<QString>("Title");
    // clang-format off
    QTest::newRow("installed") << "/usr/bin/quorvel" << "quorvel";
    QTest::newRow("upper case") << "/opt/bin/QUORVEL" << "Quorvel";
    QTest::newRow("mixed case") << "/home/u/ErrorBoxTest" << "Errorboxtest";
    QTest::newRow("cut at the first full stop") << "/tmp/Quorvel.Bin.exe" << "Quorvel";
    // The folder has to go before the cut: cutting this path at its first full stop would leave
    // "v1".
    QTest::newRow("full stop in a folder") << "/opt/v1.2/Tool" << "Tool";
    QTest::newRow("no folder") << "tool.sh" << "tool";
    // clang-format on
  }
  void application_title_follows_the_executable_name() {
    QFETCH(QString, Path);
    QFETCH(QString, Title);
    QCOMPARE(ApplicationTitle(Path), Title);
  }
};

QTEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
