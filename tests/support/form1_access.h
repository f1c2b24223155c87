// What the window tests read of Form1's hidden state, which a user never
// sees: the page source and media address of the last hit, its title, the
// charset selector and the browser's event source. Header-only.
#pragma once

#include <QString>

#include "window/main_window.h"

namespace sorvik::test {

struct Form1Access {
  static QString& Text1(Form1& window) { return window.Text1; }
  static const QString& Text3(const Form1& window) { return window.Text3; }
  static const QString& mediaTitle(const Form1& window) { return window.mediaTitle; }
  static QComboBox* Combo1(const Form1& window) { return window.Combo1; }
  static BrowserEvents* Web_V1(const Form1& window) { return window.Web_V1; }
};

}  // namespace sorvik::test
