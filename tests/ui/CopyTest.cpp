// Selecting a line of the result list and copying it, or the whole list: by
// mouse and keys, through the right-click menu, and during a run, which they
// leave alone. One line is selectable at a time.
#include "FormFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

#include <functional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Modifiers = QList<Qt::KeyboardModifiers>;

} // namespace

class CopyTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TForm1> Form;
  QListWidget* List = nullptr;
  // Every decomposition of 80 and the summary: 46 lines of three widths.
  QStringList Listed;

  QPoint Middle(int Row) {
    List->scrollToItem(List->item(Row));
    return List->visualItemRect(List->item(Row)).center();
  }

  void ClickRow(int Row, Qt::KeyboardModifiers Keys = {}) {
    QTest::mouseClick(List->viewport(), Qt::LeftButton, Keys, Middle(Row));
  }

  void PressCopy() { QTest::keyClick(List, Qt::Key_C, Qt::ControlModifier); }

  // Opens the list's right-click menu over Row as a right click opens it,
  // and runs Choose on it while it is shown; Choose closes it.
  void WithMenu(int Row, const std::function<void(QMenu&)>& Choose) {
    WithMenuAt(Middle(Row), Choose);
  }
  void WithMenuAt(QPoint Where, const std::function<void(QMenu&)>& Choose) {
    bool Shown = false;
    QTimer::singleShot(0, this, [&] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (Menu == nullptr)
        return;
      Shown = true;
      Choose(*Menu);
      Menu->close();
    });
    QContextMenuEvent Event(QContextMenuEvent::Mouse, Where, List->viewport()->mapToGlobal(Where));
    QApplication::sendEvent(List->viewport(), &Event);
    QVERIFY(Shown);
  }

  static QAction* Entry(QMenu& Menu, const QString& Text) {
    for (QAction* Action : Menu.actions())
      if (Action->text() == Text)
        return Action;
    return nullptr;
  }

private slots:
  void init() {
    Form = ShowForm(true);
    QVERIFY(Form != nullptr);
    List = Control<QListWidget>(*Form, "ListBox1");
    Control<QCheckBox>(*Form, "CheckBox1")->setChecked(false);
    Click(*Form);
    Listed = Lines(*Form);
    QCOMPARE(Listed.size(), 46);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  }
  void cleanup() { Form.reset(); }

  // Whatever keys go with the clicks, the line clicked last is the one
  // selected.
  void a_click_selects_one_line_and_ctrl_c_copies_it_data() {
    QTest::addColumn<QList<int>>("Clicked");
    QTest::addColumn<Modifiers>("Keys");
    QTest::addColumn<int>("Copied");
    const Qt::KeyboardModifiers None{};
    QTest::newRow("one line") << QList<int>{4} << Modifiers{None} << 4;
    QTest::newRow("shift-click selects just the line clicked")
        << QList<int>{1, 4} << Modifiers{None, Qt::ShiftModifier} << 4;
    QTest::newRow("ctrl-click selects just the line clicked")
        << QList<int>{9, 3} << Modifiers{None, Qt::ControlModifier} << 3;
    QTest::newRow("the summary's first line") << QList<int>{0} << Modifiers{None} << 0;
  }
  void a_click_selects_one_line_and_ctrl_c_copies_it() {
    QFETCH(QList<int>, Clicked);
    QFETCH(Modifiers, Keys);
    QFETCH(int, Copied);
    for (qsizetype Step = 0; Step < Clicked.size(); ++Step)
      ClickRow(Clicked[Step], Keys[Step]);
    QVERIFY(List->hasFocus());
    QCOMPARE(List->selectedItems().size(), 1);
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.value(Copied));
  }

  void dragging_selects_the_line_where_it_ends() {
    QTest::mousePress(List->viewport(), Qt::LeftButton, {}, Middle(5));
    for (const int Row : {6, 7, 8})
      QTest::mouseMove(List->viewport(), Middle(Row));
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, Middle(8));
    QCOMPARE(List->selectedItems().size(), 1);
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.value(8));
  }

  // Ctrl+A selects no more than the one line in the list.
  void ctrl_a_leaves_one_line_selected() {
    ClickRow(2);
    QTest::keyClick(List, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(List->selectedItems().size(), 1);
  }

  void ctrl_c_without_a_selection_leaves_the_clipboard_alone() {
    List->setFocus();
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // A new run empties the list, and with it the selection.
    ClickRow(3);
    Click(*Form);
    List->setFocus();
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  }

  // Ctrl+A and Ctrl+C in the input field act on its own text.
  void the_edit_keeps_its_own_select_all_and_copy() {
    ClickRow(2);
    auto* Edit = Control<QLineEdit>(*Form, "Edit1");
    Edit->setFocus();
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("80"));
    QCOMPARE(List->selectedItems().size(), 1);
  }

  void the_right_click_menu_offers_copy_and_copy_all() {
    WithMenu(3, [&](QMenu& Menu) {
      QStringList Texts;
      for (const QAction* Action : Menu.actions())
        Texts << Action->text();
      QCOMPARE(Texts, QStringList({"Kopieren", "Alles kopieren"}));
      // Nothing is selected yet, so there is no line to copy.
      QVERIFY(!Entry(Menu, "Kopieren")->isEnabled());
      QVERIFY(Entry(Menu, "Alles kopieren")->isEnabled());
    });
  }

  // The summary's blank line and the lines' leading blanks are copied as
  // the list holds them, and the selection stays as it was.
  void the_menus_copy_all_puts_every_line_on_the_clipboard() {
    ClickRow(7);
    WithMenu(3, [&](QMenu& Menu) { Entry(Menu, "Alles kopieren")->trigger(); });
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.join('\n'));
    QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), 45);
    QCOMPARE(List->selectedItems().size(), 1);
  }

  void the_menus_copy_takes_the_selected_line() {
    ClickRow(10);
    WithMenu(11, [&](QMenu& Menu) {
      QVERIFY(Entry(Menu, "Kopieren")->isEnabled());
      Entry(Menu, "Kopieren")->trigger();
    });
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.value(10));
  }

  void an_empty_list_has_nothing_to_copy() {
    List->clear();
    WithMenuAt(List->viewport()->rect().center(), [&](QMenu& Menu) {
      QVERIFY(!Entry(Menu, "Kopieren")->isEnabled());
      QVERIFY(!Entry(Menu, "Alles kopieren")->isEnabled());
    });
  }

  // Selecting and copying in every pass of a run, with lines being added
  // and the summary inserted above the selection at the end.
  void selecting_and_copying_during_a_run_leaves_its_lines_as_they_are() {
    Form->SetRunSettings(PassAtEveryMillion());
    Click(*Form);
    const QStringList Unselected = Lines(*Form);
    QCOMPARE(Unselected.size(), 46);
    int Passes = 0;
    QTimer Selector;
    connect(&Selector, &QTimer::timeout, this, [&] {
      ++Passes;
      if (List->count() == 0)
        return;
      ClickRow(List->count() - 1);
      PressCopy();
    });
    Selector.start(0);
    Click(*Form);
    Selector.stop();
    QVERIFY(Passes >= 20);
    QCOMPARE(Lines(*Form), Unselected);
    QCOMPARE(List->selectedItems().size(), 1);
    QVERIFY(Listed.contains(QGuiApplication::clipboard()->text()));
  }
};

QTEST_MAIN(CopyTest)
#include "CopyTest.moc"
