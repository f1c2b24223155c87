/*
 * Turns an interrupt reason into a Chinese phrase in two steps: a switch over named reasons, then
 * ranges of the numeric code for the rest. Every path returns a text, so the caller has something
 * to show even for an unfamiliar code.
 */
#include "browser/download_failure.h"

namespace sorvik {

QString interruptionText(QWebEngineDownloadRequest::DownloadInterruptReason reason, bool answered) {
  using Reason = QWebEngineDownloadRequest::DownloadInterruptReason;
  switch (reason) {
    case Reason::NoReason:
      return QStringLiteral("未知原因");
    case Reason::FileAccessDenied:
      return QStringLiteral("没有写入文件的权限");
    case Reason::FileNoSpace:
      return QStringLiteral("磁盘空间不足");
    case Reason::FileNameTooLong:
      return QStringLiteral("文件名太长");
    case Reason::FileTooLarge:
      return QStringLiteral("文件太大");
    case Reason::FileVirusInfected:
      return QStringLiteral("文件含有病毒");
    case Reason::FileBlocked:
      return QStringLiteral("文件被阻止");
    case Reason::FileTooShort:
      return QStringLiteral("文件不完整");
    case Reason::NetworkFailed:
      // The only reason whose text depends on `answered`: the same code covers a link that broke
      // after the response began and a server never reached.
      return answered ? QStringLiteral("网络连接中断") : QStringLiteral("无法连接服务器（连接被拒绝或中断）");
    case Reason::NetworkTimeout:
      return QStringLiteral("网络超时");
    case Reason::NetworkDisconnected:
      return QStringLiteral("网络连接已断开");
    case Reason::NetworkServerDown:
      return QStringLiteral("服务器无法访问");
    case Reason::NetworkInvalidRequest:
      return QStringLiteral("无效的请求");
    case Reason::ServerFailed:
      return QStringLiteral("服务器返回了错误状态");
    case Reason::ServerBadContent:
      return QStringLiteral("服务器上没有这个文件（404）");
    case Reason::ServerUnauthorized:
      return QStringLiteral("服务器要求授权（401）");
    case Reason::ServerCertProblem:
      return QStringLiteral("服务器证书有问题");
    case Reason::ServerForbidden:
      return QStringLiteral("服务器禁止访问（403）");
    case Reason::ServerUnreachable:
      return QStringLiteral("无法连接服务器");
    case Reason::UserCanceled:
      return QStringLiteral("用户取消了下载");
    // Leaves the switch without returning, so that the numeric tests below decide.
    default:
      break;
  }
  // Reasons the enumeration does not name.
  const int code = int(reason);
  // Has to come before the range tests, as 38 would otherwise match the one from 30 up.
  if (code == 38) return QStringLiteral("服务器发送的数据不完整");
  // Tested from the highest range down: 39 reads as a server error and 25 as a network error, each
  // with its number, while codes below 20 get the general file-writing text.
  if (code >= 30) return QStringLiteral("服务器错误（代码 %1）").arg(code);
  if (code >= 20) return QStringLiteral("网络错误（代码 %1）").arg(code);
  return QStringLiteral("写入文件出错");
}

}  // namespace sorvik
