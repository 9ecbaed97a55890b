// Stands in for the toolkit's default error handler: an error that escapes
// an event handler is shown in a message box, and the event loop goes on.
#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace quorvel {

// The program's title as the error box shows it: the executable's name
// without its folder, cut at its first full stop, every character after the
// first in lower case ("/usr/bin/Quorvel.bin" gives "Quorvel").
QString ApplicationTitle(const QString& ExecutablePath);

// Shows the error's message, with the full stop rule applied, in a modal box
// titled with the application title, with the error icon and one OK button.
void ShowErrorBox(QWidget* Parent, const std::exception& Raised);

// Calls Handler the way the toolkit dispatches an event to it: an error
// escaping it ends the event and is shown; nothing else is caught.
template <typename Handler> void DispatchShowingErrors(QWidget* Parent, Handler&& Call) {
  try {
    std::forward<Handler>(Call)();
  } catch (const std::exception& Raised) {
    ShowErrorBox(Parent, Raised);
  }
}

} // namespace quorvel
