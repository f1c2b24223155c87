// Desktop notifications for the savings that end while the user looks
// elsewhere: a download or a "保存音频" that completes or fails while no
// window of the program is active gets one notification, with an "打开文件夹"
// action for a saved file. Cancelled savings, and those that end while a
// window of the program is active, get none: the progress window says it.
#pragma once

#include <QObject>

#include "browser/save_end.h"
#include "desktop/desktop_notifications.h"

namespace sorvik {

class DownloadManager;

// What the notification of `end` says; an empty summary for an end that
// gets none (a cancelled one).
Notification noticeOf(const SaveEnd& end);

// Whether the user is at the program: one of its windows is active and the
// application is.
bool programIsActive();

class DownloadNotices : public QObject {
  Q_OBJECT
 public:
  // Follows the savings of `downloads` and tells them through
  // `notifications`; both must outlive this object.
  DownloadNotices(DownloadManager* downloads, DesktopNotifications* notifications, QObject* parent = nullptr);

 private:
  void tell(const SaveEnd& end);

  DesktopNotifications* m_notifications;
};

}  // namespace sorvik
