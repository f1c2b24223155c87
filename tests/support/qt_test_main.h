// Main function of a Qt test that runs the real web engine: the engine's
// environment is prepared before the application object exists.
#pragma once

#include <QApplication>
#include <QTest>

#include "browser/engine_environment.h"

#define SORVIK_QTEST_MAIN(TestClass)         \
  int main(int argc, char** argv) {          \
    sorvik::prepareEngineEnvironment();      \
    QApplication app(argc, argv);            \
    app.setAttribute(Qt::AA_Use96Dpi, true); \
    TestClass test;                          \
    return QTest::qExec(&test, argc, argv);  \
  }
