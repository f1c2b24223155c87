// SIGINT (Ctrl-C in the terminal), SIGTERM (logout, kill) and SIGHUP (the
// terminal closed) turned into an event of the event loop, so that the
// program can end as "取消下载" would instead of dying with partial files.
#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace sorvik {

class DownloadManager;

// While an object lives, the three signals are caught: the handler only
// writes the signal's number into a pipe, and received() follows from the
// event loop. One object at a time; its destructor restores the default
// handling.
class StopSignals : public QObject {
  Q_OBJECT
 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;

  // The exit status of a program ended by `signalNumber`, as a shell reports
  // it: 128 + the number (SIGHUP 129, SIGINT 130, SIGTERM 143).
  static int exitStatus(int signalNumber) { return 128 + signalNumber; }

 signals:
  // Once for each signal caught, in the order they came.
  void received(int signalNumber);

 private:
  void readPipe();

  int m_pipe[2] = {-1, -1};
  QSocketNotifier* m_notifier = nullptr;
};

// A signal cannot be asked: the first one ends the program as "取消下载"
// would, every download of `downloads` cancelled and its partial files
// removed, then the application's event loop left with the signal's exit
// status. Signals after the first change nothing.
void endProgramOnStopSignals(StopSignals& stopSignals, DownloadManager& downloads);

}  // namespace sorvik
