// The reference for the start-up benchmark: the least program that shows a
// page in Qt WebEngine - a QWebEngineView alone, the size of the real window's
// browser, loading the address given on the command line.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

#include "browser/engine_environment.h"

int main(int argc, char* argv[]) {
  sorvik::prepareEngineEnvironment();  // as the real program: no sandbox as root
  QApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: bare_browser URL\n");
    return 2;
  }

  QWebEngineView view;
  view.resize(1033, 585);  // the browser area of the main window
  view.load(QUrl(args.at(1)));
  view.show();
  return app.exec();
}
