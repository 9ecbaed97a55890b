// Keyboard behaviour of the window's push button and number edit.
#include "Controls.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace quorvel {

void PushButton::keyPressEvent(QKeyEvent* Event) {
  const bool IsEnter = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  // Auto-repeated presses go to the base handler instead, so holding Enter clicks only once here
  // rather than toggling a run repeatedly.
  if (IsEnter && Event->modifiers() == Qt::NoModifier && !Event->isAutoRepeat()) {
    Event->accept();
    click();
    return;
  }
  QPushButton::keyPressEvent(Event);
}

void AutoSelectEdit::focusInEvent(QFocusEvent* Event) {
  // The base handler runs first, so its own cursor and selection handling cannot undo selectAll()
  // below.
  QLineEdit::focusInEvent(Event);
  const Qt::FocusReason Reason = Event->reason();
  if (Reason != Qt::MouseFocusReason && Reason != Qt::PopupFocusReason)
    selectAll();
}

} // namespace quorvel
