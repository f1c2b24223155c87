/*
 * Passes each signal number as one byte through a pipe to a QSocketNotifier, whose readPipe()
 * emits received(). The constructor sets g_writeEnd before it installs the handlers, and the
 * destructor removes them before it closes the pipe.
 */
#include "window/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <memory>
#include <utility>

#include "browser/download_manager.h"

namespace sorvik {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end of the pipe; the handler may touch nothing else.
volatile sig_atomic_t g_writeEnd = -1;

extern "C" void onStopSignal(int signalNumber) {
  // write() may change errno while the interrupted code has yet to read its own value.
  const int savedErrno = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  // A full pipe already holds enough signals to act on.
  [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
  errno = savedErrno;
}

void handle(int signalNumber, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signalNumber, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  // O_NONBLOCK keeps the handler from hanging on a full pipe and lets readPipe() stop at an empty
  // one. On failure no handler is installed.
  if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_writeEnd = m_pipe[1];
  m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
  for (int signalNumber : kSignals) handle(signalNumber, onStopSignal);
}

StopSignals::~StopSignals() {
  if (m_pipe[0] < 0) return;
  for (int signalNumber : kSignals) handle(signalNumber, SIG_DFL);
  g_writeEnd = -1;
  ::close(m_pipe[0]);
  ::close(m_pipe[1]);
}

void endProgramOnStopSignals(StopSignals& stopSignals, DownloadManager& downloads) {
  // Shared so that the flag outlives this call, inside the connected lambda.
  auto ending = std::make_shared<bool>(false);
  QObject::connect(&stopSignals, &StopSignals::received, &downloads, [&downloads, ending](int signalNumber) {
    if (std::exchange(*ending, true)) return;
    downloads.cancelAll();
    QCoreApplication::exit(StopSignals::exitStatus(signalNumber));
  });
}

void StopSignals::readPipe() {
  unsigned char numbers[16];
  ssize_t count;
  while ((count = ::read(m_pipe[0], numbers, sizeof numbers)) > 0)
    for (ssize_t i = 0; i < count; ++i) emit received(numbers[i]);
}

}  // namespace sorvik
