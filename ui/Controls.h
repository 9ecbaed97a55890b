// The two controls whose keyboard behaviour differs from Qt's stock widgets:
// a push button that Enter clicks while it has the focus, and an edit that
// selects its whole text when it gets the focus other than by the mouse.
#pragma once

#include <QLineEdit>
#include <QPushButton>

namespace quorvel {

// Qt lets Enter click only default buttons, and only in dialogs; here the
// focused button answers Enter and Return itself, and no other control
// passes them on to it.
class PushButton : public QPushButton {
  Q_OBJECT
public:
  using QPushButton::QPushButton;

protected:
  void keyPressEvent(QKeyEvent* Event) override;
};

// Qt's line edit selects its text only for Tab, Backtab and shortcuts.
// Keyboard users expect the whole number to be replaced by what they type
// however the focus arrived, so only a mouse click (which places the cursor)
// and the return from a popup opened by the mouse keep the old selection.
class AutoSelectEdit : public QLineEdit {
  Q_OBJECT
public:
  using QLineEdit::QLineEdit;

protected:
  void focusInEvent(QFocusEvent* Event) override;
};

} // namespace quorvel
