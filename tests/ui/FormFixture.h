// Shared by the window tests: a freshly shown and activated window, its
// controls by object name, the lines of its list, and a real mouse click.
#pragma once

#include "TForm1.h"

#include "quorvel/search/SearchRun.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>

namespace quorvel::test {

// A run that lets events through at every million partitions, so that a
// test can act during a run of known length at a known point.
inline RunSettings PassAtEveryMillion() {
  RunSettings Settings;
  Settings.Search = RunSettings::Method::Exhaustive;
  Settings.PassInterval = std::chrono::milliseconds(0);
  return Settings;
}

// As at start-up: created hidden, then shown, and activated for the first
// time. Closing the last window must not quit the tests' own event loops,
// except in the tests that watch the program end. Runs pass at every
// million unless the test asks for the window's own settings.
inline std::unique_ptr<TForm1> ShowForm(bool OwnSettings = false) {
  QApplication::setQuitOnLastWindowClosed(false);
  auto Form = std::make_unique<TForm1>();
  if (!OwnSettings)
    Form->SetRunSettings(PassAtEveryMillion());
  Form->show();
  if (!QTest::qWaitForWindowActive(Form.get()))
    return nullptr;
  return Form;
}

template <typename Widget> Widget* Control(QWidget& Form, const char* Name) {
  auto* Found = Form.findChild<Widget*>(QString::fromUtf8(Name));
  if (Found == nullptr)
    qFatal("no control %s", Name);
  return Found;
}

inline QStringList Lines(QWidget& Form) {
  auto* List = Control<QListWidget>(Form, "ListBox1");
  QStringList Result;
  for (int Row = 0; Row < List->count(); ++Row)
    Result << List->item(Row)->text();
  return Result;
}

inline void Click(QWidget& Form, const char* Name = "Button1") {
  QTest::mouseClick(Control<QWidget>(Form, Name), Qt::LeftButton);
}

inline void SetInput(QWidget& Form, const QString& Text) {
  Control<QLineEdit>(Form, "Edit1")->setText(Text);
}

// The decimal separator the run must use; the tests run under more than
// one locale.
inline QString Separator() {
  return QLocale::system().decimalPoint();
}

} // namespace quorvel::test
