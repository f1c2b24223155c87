/*
 * Pairs each FetchFailure with a log name and a sentence for the user in a single switch, so the
 * two cannot drift apart. Both public functions call wordsFor() and keep one half of its result;
 * no state is held between calls. ConnectTimedOut, for example, gives "ConnectTimedOut" through
 * fetchFailureName() and "连接服务器超时" through fetchFailureText().
 */
#include "window/parse_messages.h"

namespace sorvik {

namespace {

struct FailureWords {
  const char* name;  // the enumerator's
  QString text;      // for the user
};

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new one that has no words here.
FailureWords wordsFor(FetchFailure failure) {
  switch (failure) {
    // The text is null here, so a caller that puts it after a prefix shows the prefix alone.
    case FetchFailure::None:
      return {"None", QString()};
    case FetchFailure::EmptyBody:
      return {"EmptyBody", QStringLiteral("网页是空的")};
    case FetchFailure::InvalidAddress:
      return {"InvalidAddress", QStringLiteral("网址无效")};
    case FetchFailure::UnsupportedScheme:
      return {"UnsupportedScheme", QStringLiteral("不支持的网址类型（只支持 http 和 https）")};
    case FetchFailure::HostNotFound:
      return {"HostNotFound", QStringLiteral("找不到服务器")};
    case FetchFailure::ConnectFailed:
      return {"ConnectFailed", QStringLiteral("无法连接服务器")};
    case FetchFailure::ConnectTimedOut:
      return {"ConnectTimedOut", QStringLiteral("连接服务器超时")};
    case FetchFailure::NoResponse:
      return {"NoResponse", QStringLiteral("服务器没有响应")};
    case FetchFailure::Stalled:
      return {"Stalled", QStringLiteral("服务器停止发送数据")};
    case FetchFailure::TimedOut:
      return {"TimedOut", QStringLiteral("获取网页超时")};
    case FetchFailure::ConnectionBroken:
      return {"ConnectionBroken", QStringLiteral("连接中断")};
    case FetchFailure::NotHttp:
      return {"NotHttp", QStringLiteral("服务器的回答无法识别")};
    case FetchFailure::TooLarge:
      return {"TooLarge", QStringLiteral("网页太大")};
    case FetchFailure::CertificateInvalid:
      return {"CertificateInvalid", QStringLiteral("服务器证书无效")};
    case FetchFailure::SecureConnectionFailed:
      return {"SecureConnectionFailed", QStringLiteral("无法建立安全连接")};
    case FetchFailure::TooManyRedirects:
      return {"TooManyRedirects", QStringLiteral("重定向次数过多")};
    case FetchFailure::BadContentEncoding:
      return {"BadContentEncoding", QStringLiteral("网页压缩数据有误")};
    case FetchFailure::NotDecodable:
      return {"NotDecodable", QStringLiteral("网页内容无法解码")};
    case FetchFailure::OutOfMemory:
      return {"OutOfMemory", QStringLiteral("内存不足")};
    case FetchFailure::Cancelled:
      return {"Cancelled", QStringLiteral("已取消")};
    case FetchFailure::Other:
      // Falls to the return below, which also serves a value outside the enumerators, so name is
      // never null.
      break;
  }
  return {"Other", QStringLiteral("获取网页出错")};
}

}  // namespace

QString fetchFailureText(FetchFailure failure) { return wordsFor(failure).text; }

QString fetchFailureName(FetchFailure failure) { return QString::fromLatin1(wordsFor(failure).name); }

}  // namespace sorvik
