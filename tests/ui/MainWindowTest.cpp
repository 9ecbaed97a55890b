// The window as it opens: geometry, texts and initial state of its controls,
// its icon, resizing, and its keyboard rules (focus, Tab order, Enter and
// Esc); and the program's --version, which opens no window.
#include "FormFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QScrollBar>

using namespace quorvel;
using namespace quorvel::test;

// Checks one window per test: init shows and activates it, cleanup destroys it, and the tests in
// between find controls by object name, compare them with stored values and drive them with
// synthetic keys and clicks. Stored coordinates go through Scaled before a comparison, because the
// window's layout follows the height of its font. A slot whose name ends in _data supplies rows
// for the slot of the same name without that ending, which Qt Test runs once per row, with init
// and cleanup around each row. No test may therefore rely on what another did to the window.
class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;

  // The stored geometry assumes a font whose line measures 16 pixels.
  int Scaled(int Stored) const {
    // With a line of 16 pixels a stored 240 stays 240; with one of 15 it becomes 225. Each value
    // is rounded by itself, halves upwards, so a stored height of 24 gives 22.5 and then 23.
    return qRound(Stored * QFontMetrics(Form->font()).height() / 16.0);
  }

private slots:
  void init() {
    Form = ShowForm();
    // ShowForm returns null when the window does not become active in time. A failure here makes
    // Qt Test skip the test function, which is why the tests use Form unchecked.
    QVERIFY(Form != nullptr);
  }
  // Destroying the window here, before the next init, keeps an old window from competing with the
  // new one for the activation.
  void cleanup() { Form.reset(); }

  void window_opens_at_its_stored_outer_bounds_in_its_font() {
    QCOMPARE(Form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form->windowTitle(), QStringLiteral("Quorvel"));
    // frameGeometry includes the window manager's frame, so these are outer bounds; the client
    // area is smaller wherever there is a frame.
    QCOMPARE(Form->frameGeometry(), QRect(Scaled(192), Scaled(122), Scaled(378), Scaled(500)));
    // QFontInfo reports the font actually matched, not the one requested, so a system without the
    // first family shows its fallback here.
    const QFontInfo Font(Form->font());
    QVERIFY2(Font.family() == QStringLiteral("Verdana") ||
                 Font.family() == QStringLiteral("DejaVu Sans"),
             qPrintable(Font.family()));
    QCOMPARE(Font.pixelSize(), 13);
  }

  void controls_sit_where_stored_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QRect>("Stored");
    QTest::newRow("Button1") << "Button1" << QRect(240, 16, 105, 25);
    QTest::newRow("ListBox1") << "ListBox1" << QRect(16, 56, 329, 377);
    QTest::newRow("Edit1") << "Edit1" << QRect(64, 16, 65, 24);
    QTest::newRow("CheckBox1") << "CheckBox1" << QRect(16, 440, 185, 17);
  }
  void controls_sit_where_stored() {
    QFETCH(QString, Name);
    QFETCH(QRect, Stored);
    auto* Widget = Control<QWidget>(*Form, qPrintable(Name));
    // Position and size are scaled one by one, not as corner points: at a line of 15 pixels
    // Edit1's 64, 16, 65, 24 become 60, 15, 61, 23.
    const QRect Expected(Scaled(Stored.left()), Scaled(Stored.top()), Scaled(Stored.width()),
                         Scaled(Stored.height()));
    // mapTo gives the position within the form however deeply the control is nested; pos() would
    // be relative to its direct parent.
    QCOMPARE(Widget->mapTo(Form.get(), QPoint(0, 0)), Expected.topLeft());
    QCOMPARE(Widget->height(), Expected.height());
    // A caption wider in the fallback font than in Verdana widens its
    // control; nothing else changes a stored width.
    const bool HasCaption = qobject_cast<QAbstractButton*>(Widget) != nullptr;
    // Button1 and CheckBox1 are the rows with a caption. At scale 1 Button1 is expected 105 wide
    // if its size hint is 90, but 112 if the hint is 112.
    QCOMPARE(Widget->width(), HasCaption ? std::max(Expected.width(), Widget->sizeHint().width())
                                         : Expected.width());
  }

  // Labels size themselves to their text; only the top left is stored.
  void labels_sit_where_stored_and_fit_their_text_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QPoint>("Stored");
    QTest::newRow("Label1") << "Label1" << QPoint(24, 20);
    QTest::newRow("Label2") << "Label2" << QPoint(152, 12);
    QTest::newRow("Label3") << "Label3" << QPoint(152, 30);
  }
  void labels_sit_where_stored_and_fit_their_text() {
    QFETCH(QString, Name);
    QFETCH(QPoint, Stored);
    auto* Label = Control<QLabel>(*Form, qPrintable(Name));
    QCOMPARE(Label->mapTo(Form.get(), QPoint(0, 0)),
             QPoint(Scaled(Stored.x()), Scaled(Stored.y())));
    // Scaled(16) is the height of one line in the form's font, so a label is exactly one line
    // high.
    QCOMPARE(Label->height(), Scaled(16));
    QVERIFY(Label->width() >= Label->fontMetrics().horizontalAdvance(Label->text()));
    QCOMPARE(Label->focusPolicy(), Qt::NoFocus);
  }

  void controls_show_their_stored_texts_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Text");
    // clang-format off
    QTest::newRow("Label1") << "Label1" << "Zahl ";
    QTest::newRow("Label2") << "Label2" << "Partition";
    QTest::newRow("Label3") << "Label3" << "Zeit";
    QTest::newRow("Button1") << "Button1" << "Berechnung";
    QTest::newRow("Edit1") << "Edit1" << "80";
    QTest::newRow("CheckBox1") << "CheckBox1" << "nur strenge Zerlegungen";
    // clang-format on
  }
  void controls_show_their_stored_texts() {
    QFETCH(QString, Name);
    QFETCH(QString, Text);
    // Reading the text as a property serves labels, buttons, the check box and the edit alike,
    // though they share no base class with a text() method.
    QCOMPARE(Control<QWidget>(*Form, qPrintable(Name))->property("text").toString(), Text);
  }

  void window_starts_idle_with_an_empty_list_and_the_box_checked() {
    QVERIFY(Lines(*Form).isEmpty());
    auto* Box = Control<QCheckBox>(*Form, "CheckBox1");
    QVERIFY(Box->isChecked());
    QVERIFY(!Box->isTristate());
    auto* Button = Control<QPushButton>(*Form, "Button1");
    // In a dialog a default or auto-default button also answers Enter pressed in other controls.
    // Here Enter must work on the focused button alone.
    QVERIFY(!Button->isDefault());
    QVERIFY(!Button->autoDefault());
    // This initial focus is what lets Enter start a run right after start-up.
    QCOMPARE(QApplication::focusWidget(), Button);
  }

  void frame_is_sizeable_without_a_maximise_button() {
    const Qt::WindowFlags Flags = Form->windowFlags();
    QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
    // A window of fixed size has equal minimum and maximum sizes, so a difference means it can be
    // resized.
    QVERIFY(Form->minimumSize() != Form->maximumSize());
  }

  // The program's own icon, the icon theme's or the one compiled in, not
  // the toolkit's generic picture.
  void window_shows_the_program_icon() {
    const QIcon Icon = Form->windowIcon();
    QVERIFY(!Icon.isNull());
    // An icon made from a file name can be non-null and still yield no picture, hence the second
    // check.
    QVERIFY(!Icon.pixmap(32, 32).isNull());
  }

  // The program answers --version before it makes the application object:
  // with the X11 platform and no display to connect to, that object would
  // end it with an error.
  void program_prints_its_version_without_a_window() {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess Program;
    Program.setProcessEnvironment(Environment);
    Program.start(QStringLiteral(QUORVEL_PATH), {QStringLiteral("--version")});
    // False if the program could not be started or is still running after 60 seconds.
    QVERIFY(Program.waitForFinished(60000));
    // Checked before the exit code, which has a meaning only after a normal exit.
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 0);
    QCOMPARE(Program.readAllStandardOutput(), QByteArray("quorvel " QUORVEL_PROJECT_VERSION "\n"));
    // Even a warning from the toolkit on standard error fails the test.
    QCOMPARE(Program.readAllStandardError(), QByteArray());
  }

  // Beside the controls and beyond their extent the window is white.
  void form_is_white_around_its_controls() {
    const QImage Image = Form->grab().toImage();
    // The controls start at 16 from the left and 12 from the top and end at 345 on the right, in
    // stored units, so the first two points lie outside them all.
    QCOMPARE(Image.pixelColor(Scaled(4), Scaled(4)), QColor(Qt::white));
    QCOMPARE(Image.pixelColor(Scaled(360), Scaled(30)), QColor(Qt::white));
    QCOMPARE(Image.pixelColor(Image.width() - 2, Image.height() - 2), QColor(Qt::white));
  }

  void resizing_keeps_the_controls_and_scrolls_when_too_small_data() {
    QTest::addColumn<QSize>("Client");
    QTest::addColumn<bool>("Scrolls");
    // The controls extend to 345 by 457 in stored units (16 + 329 and 440 + 17): at scale 1 this
    // row is too small in both directions and the next has room in both.
    QTest::newRow("smaller") << QSize(200, 200) << true;
    QTest::newRow("larger") << QSize(700, 800) << false;
  }
  void resizing_keeps_the_controls_and_scrolls_when_too_small() {
    QFETCH(QSize, Client);
    QFETCH(bool, Scrolls);
    const QStringList Names{"Button1", "ListBox1", "Edit1", "CheckBox1"};
    // geometry() is relative to the parent widget, so scrolling the widget that holds the controls
    // does not alter it.
    QList<QRect> Before;
    for (const QString& Name : Names)
      Before << Control<QWidget>(*Form, qPrintable(Name))->geometry();
    auto* Scroller = Form->findChild<QScrollArea*>();
    QVERIFY(Scroller != nullptr);
    Form->resize(Client);
    // A resize may take effect only after events are handled, so this waits; it also requires the
    // scroll area to fill the client area without margins.
    QTRY_COMPARE(Scroller->size(), Client);
    for (qsizetype Index = 0; Index < Names.size(); ++Index)
      QCOMPARE(Control<QWidget>(*Form, qPrintable(Names[Index]))->geometry(), Before[Index]);
    // The scroll area lays its bars out when it next handles events.
    QTRY_COMPARE(Scroller->horizontalScrollBar()->isVisible(), Scrolls);
    QTRY_COMPARE(Scroller->verticalScrollBar()->isVisible(), Scrolls);
    if (Scrolls) {
      Scroller->verticalScrollBar()->setValue(Scroller->verticalScrollBar()->maximum());
      // Scrolled to the bottom, the lowest control comes into view.
      auto* Box = Control<QWidget>(*Form, "CheckBox1");
      const int Top = Box->mapTo(Scroller->viewport(), QPoint(0, 0)).y();
      QVERIFY(Top >= 0);
      QVERIFY(Top + Box->height() <= Scroller->viewport()->height());
    }
  }

  void tab_moves_the_focus_cyclically_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("Modifiers");
    QTest::addColumn<QStringList>("Order");
    // The focus starts on Button1, so each order begins with its neighbour and runs on until its
    // first entry comes round again, which shows the cycle closing over four controls.
    const QStringList Forward{"ListBox1", "Edit1", "CheckBox1", "Button1", "ListBox1"};
    const QStringList Backward{"CheckBox1", "Edit1", "ListBox1", "Button1", "CheckBox1"};
    QTest::newRow("Tab") << Qt::KeyboardModifiers() << Forward;
    QTest::newRow("Shift+Tab") << Qt::KeyboardModifiers(Qt::ShiftModifier) << Backward;
  }
  void tab_moves_the_focus_cyclically() {
    QFETCH(Qt::KeyboardModifiers, Modifiers);
    QFETCH(QStringList, Order);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button1"));
    // Qt reports Shift+Tab as a key of its own, Backtab, with the Shift modifier still set.
    const Qt::Key Key = Modifiers.testFlag(Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
    for (const QString& Expected : Order) {
      // The focused widget is looked up anew for each key, since the previous one has moved the
      // focus.
      QTest::keyClick(QApplication::focusWidget(), Key, Modifiers);
      QCOMPARE(QApplication::focusWidget()->objectName(), Expected);
    }
  }

  // Tab and Shift+Tab reach the edit from either side, and the focus comes
  // back with the window's activation; a click places the cursor instead.
  void edit_selects_its_text_unless_focused_by_the_mouse_data() {
    // From is the control that the key press leaves, or a marker for one of the two cases without
    // a key.
    QTest::addColumn<QString>("From");
    QTest::addColumn<QString>("Selected");
    // clang-format off
    QTest::newRow("Tab") << "ListBox1" << "80";
    QTest::newRow("Shift+Tab") << "CheckBox1" << "80";
    QTest::newRow("window activated again") << "Other" << "80";
    QTest::newRow("mouse click") << "" << "";
    // clang-format on
  }
  void edit_selects_its_text_unless_focused_by_the_mouse() {
    QFETCH(QString, From);
    QFETCH(QString, Selected);
    auto* Edit = Control<QLineEdit>(*Form, "Edit1");
    // Declared outside the branch that shows it, so that it still exists when the focus and
    // selection are compared.
    QWidget Other;
    if (From.isEmpty()) {
      QTest::mouseClick(Edit, Qt::LeftButton, {}, QPoint(4, Edit->height() / 2));
    } else if (From == "Other") {
      QTest::mouseClick(Edit, Qt::LeftButton, {}, QPoint(4, Edit->height() / 2));
      // The click has to leave nothing selected first; otherwise the final check could pass on an
      // old selection.
      QVERIFY(Edit->selectedText().isEmpty());
      Other.show();
      Other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&Other));
      Form->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    } else {
      auto* Start = Control<QWidget>(*Form, qPrintable(From));
      Start->setFocus(Qt::OtherFocusReason);
      QTest::keyClick(Start, From == "ListBox1" ? Qt::Key_Tab : Qt::Key_Backtab,
                      From == "ListBox1" ? Qt::NoModifier : Qt::ShiftModifier);
    }
    QCOMPARE(QApplication::focusWidget(), Edit);
    QCOMPARE(Edit->selectedText(), Selected);
  }

  // Right after start-up Enter starts a run for the preset; elsewhere Enter
  // starts nothing, and Esc does nothing anywhere.
  void only_enter_on_the_button_starts_a_run_data() {
    QTest::addColumn<QString>("Input");
    QTest::addColumn<QString>("FocusOn");
    QTest::addColumn<int>("Key");
    QTest::addColumn<QString>("CountLine");
    // clang-format off
    QTest::newRow("Enter after start-up") << "80" << "" << int(Qt::Key_Return)
                                          << "Zerlegungen als ägyptische Zahl = 43";
    // For 11 the one decomposition is 6, 3, 2: the parts add up to 11 and 1/6 + 1/3 + 1/2 = 1.
    QTest::newRow("keypad Enter on Button1") << "11" << "Button1" << int(Qt::Key_Enter)
                                             << "Zerlegungen als ägyptische Zahl = 1";
    QTest::newRow("Enter in Edit1") << "11" << "Edit1" << int(Qt::Key_Return) << "";
    QTest::newRow("Enter in ListBox1") << "11" << "ListBox1" << int(Qt::Key_Return) << "";
    QTest::newRow("Enter on CheckBox1") << "11" << "CheckBox1" << int(Qt::Key_Return) << "";
    QTest::newRow("Esc on Button1") << "11" << "Button1" << int(Qt::Key_Escape) << "";
    QTest::newRow("Esc in Edit1") << "11" << "Edit1" << int(Qt::Key_Escape) << "";
    // clang-format on
  }
  void only_enter_on_the_button_starts_a_run() {
    QFETCH(QString, Input);
    QFETCH(QString, FocusOn);
    QFETCH(int, Key);
    QFETCH(QString, CountLine);
    SetInput(*Form, Input);
    if (!FocusOn.isEmpty())
      Control<QWidget>(*Form, qPrintable(FocusOn))->setFocus(Qt::TabFocusReason);
    // The row for start-up sets no focus, so this is then the control that the window itself
    // chose.
    QWidget* Focused = QApplication::focusWidget();
    QTest::keyClick(Focused, Qt::Key(Key));
    QApplication::processEvents();
    const QStringList Listed = Lines(*Form);
    // value(0) yields a default string when the list has no lines, so rows that expect no run need
    // no separate check.
    QCOMPARE(Listed.value(0), CountLine);
    // Enter must not toggle the box, nor Esc close the window, and neither key may move the focus.
    QCOMPARE(Control<QCheckBox>(*Form, "CheckBox1")->isChecked(), true);
    QVERIFY(Form->isVisible());
    QCOMPARE(QApplication::focusWidget(), Focused);
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
