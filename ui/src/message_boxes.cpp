/*
 * Shows a modal question or notice and turns the button pressed into an Answer. Show builds a box
 * on its own stack from the request, then blocks in a nested event loop until the box closes, so
 * timers and other events still run meanwhile.
 */
#include "kubalto/ui/message_boxes.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace kubalto::ui {
namespace {

// QMessageBox makes "No" the escape button of a Yes/No box; here such a box
// ignores Escape and its close button instead.
class AnswerBox : public QMessageBox {
 public:
  AnswerBox(QWidget* parent, bool can_escape) : QMessageBox(parent), can_escape_(can_escape) {}

 protected:
  // Accepting Escape without handing it to QMessageBox keeps the box open and stops the key from
  // travelling on to the parent.
  void keyPressEvent(QKeyEvent* event) override {
    if (!can_escape_ && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!can_escape_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool can_escape_;
};

}  // namespace

Answer QtMessageBoxes::Show(QWidget* parent, const BoxRequest& request) {
  // Only a Yes/No box refuses Escape; in an OK box Qt takes the single button as the escape
  // button.
  AnswerBox box(parent, request.buttons != BoxButtons::kYesNo);
  box.setWindowTitle(request.title);
  box.setText(request.text);
  // Without this, Qt would guess the format and could render text that looks like markup.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(request.icon == BoxIcon::kQuestion ? QMessageBox::Question
                                                 : QMessageBox::Information);
  switch (request.buttons) {
    case BoxButtons::kOk:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    case BoxButtons::kYesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case BoxButtons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      // Escape or the close button now counts as a click on Cancel, giving kCancel below.
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  box.exec();
  // With no clicked button this yields NoButton, which falls to the default.
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: return Answer::kYes;
    case QMessageBox::No: return Answer::kNo;
    case QMessageBox::Cancel: return Answer::kCancel;
    default: break;
  }
  // OK, or a box closed some other way: the only safe answer of each kind.
  return request.buttons == BoxButtons::kYesNoCancel ? Answer::kCancel
         : request.buttons == BoxButtons::kYesNo     ? Answer::kNo
                                                     : Answer::kOk;
}

}  // namespace kubalto::ui
