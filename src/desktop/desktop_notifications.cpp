#include "desktop/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QtConcurrent>

namespace sorvik {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A server that does not answer is given up after this long; nothing waits
// for it meanwhile.
constexpr int kCallTimeoutMs = 10000;

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

DesktopNotifications::DesktopNotifications(QString appName, QString desktopEntry, BusConnector connectBus,
                                           QObject* parent)
    : QObject(parent),
      m_appName(std::move(appName)),
      m_desktopEntry(std::move(desktopEntry)),
      m_connectBus(connectBus ? std::move(connectBus) : [] { return QDBusConnection::sessionBus(); }) {
  connect(&m_connecting, &QFutureWatcher<QDBusConnection>::finished, this, &DesktopNotifications::connected);
}

// A connection still being made is left to its worker, which holds nothing
// of this object.
DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::show(const Notification& notification, std::function<void()> onAction) {
  const Waiting waiting{notification, std::move(onAction)};
  switch (m_state) {
    case Bus::Absent:
      return;
    case Bus::Connected:
      send(waiting);
      return;
    case Bus::NotAsked:
      m_state = Bus::Connecting;
      m_connecting.setFuture(QtConcurrent::run(m_connectBus));
      [[fallthrough]];
    case Bus::Connecting:
      m_waiting.append(waiting);
      return;
  }
}

void DesktopNotifications::connected() {
  const QDBusConnection bus = m_connecting.result();
  m_state = bus.isConnected() ? Bus::Connected : Bus::Absent;
  if (m_state == Bus::Connected) {
    m_bus = bus;
    // From any sender: a signal only counts from the server that showed the
    // notification (actionInvoked), and asking the bus who owns the
    // service's name would be a call to wait for.
    m_bus->connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(actionInvoked(uint, QString, QDBusMessage)));
    m_bus->connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(notificationClosed(uint, uint, QDBusMessage)));
  }
  const QList<Waiting> waiting = std::exchange(m_waiting, {});
  if (m_state == Bus::Connected)
    for (const Waiting& one : waiting) send(one);
}

void DesktopNotifications::send(const Waiting& waiting) {
  auto* asked = new QDBusPendingCallWatcher(
      m_bus->asyncCall(call(QStringLiteral("GetCapabilities")), kCallTimeoutMs), this);
  connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked, waiting] {
    asked->deleteLater();
    const QDBusPendingReply<QStringList> capabilities = *asked;
    // No server (or a broken one): nothing is shown.
    if (!capabilities.isError()) notify(waiting, capabilities.value());
  });
}

void DesktopNotifications::notify(const Waiting& waiting, const QStringList& capabilities) {
  const Notification& notification = waiting.notification;
  // The body is plain text: a server that reads markup in it gets it escaped.
  const QString body = capabilities.contains(QStringLiteral("body-markup"))
                           ? notification.body.toHtmlEscaped()
                           : notification.body;
  QStringList actions;
  const bool withAction =
      !notification.actionKey.isEmpty() && capabilities.contains(QStringLiteral("actions"));
  if (withAction) actions << notification.actionKey << notification.actionLabel;
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
  if (!notification.category.isEmpty()) hints.insert(QStringLiteral("category"), notification.category);

  QDBusMessage message = call(QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon (the icon is named as the desktop entry
  // is), summary, body, actions, hints, expire_timeout (the server's own)
  message << m_appName << uint(0) << m_desktopEntry << notification.summary << body << actions << hints
          << int(-1);
  auto* sent = new QDBusPendingCallWatcher(m_bus->asyncCall(message, kCallTimeoutMs), this);
  connect(sent, &QDBusPendingCallWatcher::finished, this, [this, sent, withAction, waiting] {
    sent->deleteLater();
    const QDBusPendingReply<uint> id = *sent;
    if (id.isError() || !withAction || !waiting.onAction) return;
    m_shown.insert(id.value(), {waiting.notification.actionKey, id.reply().service(), waiting.onAction});
  });
}

void DesktopNotifications::actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message) {
  const auto shown = m_shown.constFind(id);
  if (shown == m_shown.constEnd() || shown->server != message.service() || shown->actionKey != actionKey)
    return;
  // A copy: the action may show another notification, which changes m_shown.
  const std::function<void()> onAction = shown->onAction;
  onAction();
}

void DesktopNotifications::notificationClosed(uint id, uint /*reason*/, const QDBusMessage& message) {
  const auto shown = m_shown.constFind(id);
  if (shown != m_shown.constEnd() && shown->server == message.service()) m_shown.erase(shown);
}

}  // namespace sorvik
