// A session bus of the test's own: a real dbus-daemon (Debian's dbus-daemon
// package), apart from any bus of the machine, on a socket in a temporary
// folder. Its configuration is the session bus's without service
// activation, so that no program of the machine (a notification server of a
// desktop) is started for a name the test owns itself. Header-only.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace sorvik::test {

class PrivateSessionBus {
 public:
  // Starts the daemon; address() tells whether it listens.
  PrivateSessionBus() {
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!m_folder.isValid() || !file.open(QIODevice::WriteOnly)) return;
    // No <servicedir>: nothing is started on demand.
    const char* const configuration =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    file.write(QString::fromUtf8(configuration).arg(m_folder.path()).toUtf8());
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--print-address"),
                    QStringLiteral("--nofork")});
  }
  ~PrivateSessionBus() {
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000)) m_daemon.kill();
    m_daemon.waitForFinished(5000);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The bus's address, which the daemon prints once it listens; empty when
  // it did not start.
  QString address() {
    while (m_address.isEmpty() && m_daemon.state() != QProcess::NotRunning) {
      if (m_daemon.canReadLine()) {
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
      } else if (!m_daemon.waitForReadyRead(30000)) {
        break;
      }
    }
    return m_address;
  }

 private:
  QTemporaryDir m_folder;
  QProcess m_daemon;
  QString m_address;
};

}  // namespace sorvik::test
