// The error box and the application title that heads it.
#include "ErrorBox.h"

#include "quorvel/Error.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace quorvel {

QString ApplicationTitle(const QString& ExecutablePath) {
  QString Name = ExecutablePath.mid(ExecutablePath.lastIndexOf(u'/') + 1);
  const qsizetype Dot = Name.indexOf(u'.');
  if (Dot >= 0)
    Name.truncate(Dot);
  return Name.left(1) + Name.mid(1).toLower();
}

void ShowErrorBox(QWidget* Parent, const std::exception& Raised) {
  const QString Text = QString::fromStdString(WithFullStop(Raised.what()));
  QMessageBox Box(QMessageBox::Critical, ApplicationTitle(QApplication::applicationFilePath()),
                  Text, QMessageBox::Ok, Parent);
  // The message quotes what the user typed; it must not be read as markup.
  Box.setTextFormat(Qt::PlainText);
  Box.setObjectName(QStringLiteral("ErrorBox"));
  // Closing the box gives the activation, and with it the focus, back to
  // the window that had it; not every window manager does that by itself.
  const QPointer<QWidget> Previous = QApplication::activeWindow();
  Box.exec();
  if (Previous != nullptr && Previous->isVisible())
    Previous->activateWindow();
}

} // namespace quorvel
