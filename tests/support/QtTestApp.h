#pragma once

#include <QApplication>

namespace testsupport {

// The one QApplication of a Qt test program, made on first use on the main
// thread (where the tests run) and kept until the program ends.
inline QApplication& QtApp() {
  static int argc = 1;
  static char name[] = "harnet_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace testsupport
