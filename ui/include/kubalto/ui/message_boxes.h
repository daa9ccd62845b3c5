// The window's modal boxes behind a small interface, so that tests can read
// every message and answer every question without a real dialog.
#pragma once

#include <QString>

class QWidget;

namespace kubalto::ui {

enum class Answer { kOk, kYes, kNo, kCancel };
enum class BoxIcon { kInformation, kQuestion };
enum class BoxButtons { kOk, kYesNo, kYesNoCancel };

struct BoxRequest {
  QString text;
  QString title;
  BoxIcon icon = BoxIcon::kInformation;
  BoxButtons buttons = BoxButtons::kOk;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box over `parent` and returns the button pressed. The first
  // button is the default. Escape and the box's close button answer Cancel
  // where there is a Cancel button, OK in a box with OK alone, and nothing
  // in a Yes/No box, which can only be left through Yes or No.
  virtual Answer Show(QWidget* parent, const BoxRequest& request) = 0;
};

// The real boxes, built on QMessageBox.
class QtMessageBoxes : public MessageBoxes {
 public:
  Answer Show(QWidget* parent, const BoxRequest& request) override;
};

}  // namespace kubalto::ui
