// The desktop's notifications: org.freedesktop.Notifications over the
// session bus, as freedesktop.org's Desktop Notifications protocol has
// them. Nothing here waits on the bus: the connection is made on a worker
// thread at the first notification, and every call is asynchronous. Without
// a session bus or a notification server nothing is shown, and nothing fails.
#pragma once

#include <QDBusConnection>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace sorvik {

// What one notification says, as plain text (escaped here for a server that
// reads its body as markup).
struct Notification {
  QString summary;
  QString body;
  QString category;  // the freedesktop category hint: "transfer.complete" ...
  // The one action, offered where the server shows actions; none when the
  // key is empty.
  QString actionKey;
  QString actionLabel;
};

class DesktopNotifications : public QObject {
  Q_OBJECT
 public:
  // Gives the bus the notifications go to; called once, on a worker
  // thread, since connecting waits for the bus.
  using BusConnector = std::function<QDBusConnection()>;

  // Notifications name the program `appName` and its desktop entry
  // `desktopEntry` (the .desktop file's name without ".desktop", also the
  // name of its icon); they go to the bus `connectBus` gives, the session
  // bus when it is empty.
  DesktopNotifications(QString appName, QString desktopEntry, BusConnector connectBus = {},
                       QObject* parent = nullptr);
  ~DesktopNotifications() override;

  // Sends `notification` and returns at once. `onAction` runs on this
  // thread each time the server reports the notification's action invoked.
  void show(const Notification& notification, std::function<void()> onAction = {});

 private slots:
  // The server's signals; `message` tells who sent them.
  void actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
  void notificationClosed(uint id, uint reason, const QDBusMessage& message);

 private:
  struct Waiting {
    Notification notification;
    std::function<void()> onAction;
  };
  // A shown notification whose action may come: its action, and the
  // server (its unique name on the bus) that alone may invoke it.
  struct Shown {
    QString actionKey;
    QString server;
    std::function<void()> onAction;
  };
  enum class Bus { NotAsked, Connecting, Connected, Absent };

  void connected();
  // Asks the server what it can do, then sends the notification.
  void send(const Waiting& waiting);
  void notify(const Waiting& waiting, const QStringList& capabilities);

  QString m_appName;
  QString m_desktopEntry;
  BusConnector m_connectBus;
  Bus m_state = Bus::NotAsked;
  std::optional<QDBusConnection> m_bus;
  QFutureWatcher<QDBusConnection> m_connecting;
  QList<Waiting> m_waiting;  // shown before the bus was connected
  QHash<uint, Shown> m_shown;
};

}  // namespace sorvik
