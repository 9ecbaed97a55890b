// Selecting lines of the result list and copying them: by mouse and keys,
// through the right-click menu, and during a run, which they leave alone.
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

QStringList Rows(const QStringList& Listed, const QList<int>& Numbers) {
  QStringList Picked;
  for (const int Row : Numbers)
    Picked << Listed.value(Row);
  return Picked;
}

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
    bool Shown = false;
    QTimer::singleShot(0, this, [&] {
      auto* Menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (Menu == nullptr)
        return;
      Shown = true;
      Choose(*Menu);
      Menu->close();
    });
    QContextMenuEvent Event(QContextMenuEvent::Mouse, Middle(Row),
                            List->viewport()->mapToGlobal(Middle(Row)));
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

  void clicks_select_lines_and_ctrl_c_copies_them_in_list_order_data() {
    QTest::addColumn<QList<int>>("Clicked");
    QTest::addColumn<Modifiers>("Keys");
    QTest::addColumn<QList<int>>("Copied");
    const Qt::KeyboardModifiers None{};
    QTest::newRow("one line") << QList<int>{4} << Modifiers{None} << QList<int>{4};
    QTest::newRow("shift-click extends")
        << QList<int>{1, 4} << Modifiers{None, Qt::ShiftModifier} << QList<int>{1, 2, 3, 4};
    QTest::newRow("ctrl-click adds, upwards too")
        << QList<int>{9, 3, 0} << Modifiers{None, Qt::ControlModifier, Qt::ControlModifier}
        << QList<int>{0, 3, 9};
    QTest::newRow("ctrl-click takes one away")
        << QList<int>{2, 6, 4} << Modifiers{None, Qt::ShiftModifier, Qt::ControlModifier}
        << QList<int>{2, 3, 5, 6};
    QTest::newRow("a plain click starts afresh")
        << QList<int>{2, 6, 8} << Modifiers{None, Qt::ShiftModifier, None} << QList<int>{8};
  }
  void clicks_select_lines_and_ctrl_c_copies_them_in_list_order() {
    QFETCH(QList<int>, Clicked);
    QFETCH(Modifiers, Keys);
    QFETCH(QList<int>, Copied);
    for (qsizetype Step = 0; Step < Clicked.size(); ++Step)
      ClickRow(Clicked[Step], Keys[Step]);
    QVERIFY(List->hasFocus());
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), Rows(Listed, Copied).join('\n'));
  }

  void dragging_selects_the_lines_passed_over() {
    QTest::mousePress(List->viewport(), Qt::LeftButton, {}, Middle(5));
    for (const int Row : {6, 7, 8})
      QTest::mouseMove(List->viewport(), Middle(Row));
    QTest::mouseRelease(List->viewport(), Qt::LeftButton, {}, Middle(8));
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), Rows(Listed, {5, 6, 7, 8}).join('\n'));
  }

  // The summary's blank line and the lines' leading blanks are copied as
  // the list holds them.
  void ctrl_a_then_ctrl_c_copies_every_line() {
    ClickRow(0);
    QTest::keyClick(List, Qt::Key_A, Qt::ControlModifier);
    PressCopy();
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.join('\n'));
    QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), 45);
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

  void the_right_click_menu_offers_copy_and_select_all() {
    WithMenu(3, [&](QMenu& Menu) {
      QStringList Texts;
      for (const QAction* Action : Menu.actions())
        Texts << Action->text();
      QCOMPARE(Texts, QStringList({"Kopieren", "Alles auswählen"}));
      // Nothing is selected yet, so there is nothing to copy.
      QVERIFY(!Entry(Menu, "Kopieren")->isEnabled());
      QVERIFY(Entry(Menu, "Alles auswählen")->isEnabled());
    });
  }

  void the_menus_select_all_then_copy_puts_every_line_on_the_clipboard() {
    WithMenu(3, [&](QMenu& Menu) { Entry(Menu, "Alles auswählen")->trigger(); });
    QCOMPARE(List->selectedItems().size(), Listed.size());
    WithMenu(7, [&](QMenu& Menu) {
      QVERIFY(Entry(Menu, "Kopieren")->isEnabled());
      Entry(Menu, "Kopieren")->trigger();
    });
    QCOMPARE(QGuiApplication::clipboard()->text(), Listed.join('\n'));
  }

  void the_menus_copy_takes_the_selected_lines() {
    ClickRow(10);
    ClickRow(12, Qt::ShiftModifier);
    WithMenu(11, [&](QMenu& Menu) { Entry(Menu, "Kopieren")->trigger(); });
    QCOMPARE(QGuiApplication::clipboard()->text(), Rows(Listed, {10, 11, 12}).join('\n'));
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
      ClickRow(0);
      ClickRow(List->count() - 1, Qt::ShiftModifier);
      PressCopy();
    });
    Selector.start(0);
    Click(*Form);
    Selector.stop();
    QVERIFY(Passes >= 20);
    QCOMPARE(Lines(*Form), Unselected);
    QVERIFY(!List->selectedItems().isEmpty());
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(Listed.value(3)));
  }
};

QTEST_MAIN(CopyTest)
#include "CopyTest.moc"
