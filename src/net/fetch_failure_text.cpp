/*
 * Turns a fetch's outcome into words. One switch pairs each failure with its log name and its user
 * text, and the two public lookups each return one half of that pair. A bare HTTP status is
 * handled apart, by a range test and a formatter that do not consult the switch. No state is kept,
 * so calls may come in any order and from any thread.
 */
#include "net/fetch_failure_text.h"

namespace sorvik {

namespace {

// Both views point at string literals, so they stay valid after the struct is gone.
struct FailureWords {
  std::string_view name;  // the enumerator's
  std::string_view text;  // for the user
};

FailureWords wordsFor(FetchFailure failure) {
  switch (failure) {
    case FetchFailure::None:
      return {"None", ""};
    case FetchFailure::EmptyBody:
      return {"EmptyBody", "网页是空的"};
    case FetchFailure::InvalidAddress:
      return {"InvalidAddress", "网址无效"};
    case FetchFailure::UnsupportedScheme:
      return {"UnsupportedScheme", "不支持的网址类型（只支持 http 和 https）"};
    case FetchFailure::HostNotFound:
      return {"HostNotFound", "找不到服务器"};
    case FetchFailure::ConnectFailed:
      return {"ConnectFailed", "无法连接服务器"};
    case FetchFailure::ConnectTimedOut:
      return {"ConnectTimedOut", "连接服务器超时"};
    case FetchFailure::NoResponse:
      return {"NoResponse", "服务器没有响应"};
    case FetchFailure::Stalled:
      return {"Stalled", "服务器停止发送数据"};
    case FetchFailure::TimedOut:
      return {"TimedOut", "获取网页超时"};
    case FetchFailure::ConnectionBroken:
      return {"ConnectionBroken", "连接中断"};
    case FetchFailure::NotHttp:
      return {"NotHttp", "服务器的回答无法识别"};
    case FetchFailure::TooLarge:
      return {"TooLarge", "网页太大"};
    case FetchFailure::CertificateInvalid:
      return {"CertificateInvalid", "服务器证书无效"};
    case FetchFailure::SecureConnectionFailed:
      return {"SecureConnectionFailed", "无法建立安全连接"};
    case FetchFailure::TooManyRedirects:
      return {"TooManyRedirects", "重定向次数过多"};
    case FetchFailure::BadContentEncoding:
      return {"BadContentEncoding", "网页压缩数据有误"};
    case FetchFailure::NotDecodable:
      return {"NotDecodable", "网页内容无法解码"};
    case FetchFailure::OutOfMemory:
      return {"OutOfMemory", "内存不足"};
    case FetchFailure::Cancelled:
      return {"Cancelled", "已取消"};
    case FetchFailure::Other:
      break;
  }
  // Reached for Other and for a value that matches no case, so every lookup gets words.
  return {"Other", "获取网页出错"};
}

}  // namespace

std::string_view fetchFailureText(FetchFailure failure) { return wordsFor(failure).text; }

std::string_view fetchFailureName(FetchFailure failure) { return wordsFor(failure).name; }

// Zero stands for no status received, hence not an error answer; 204 gives false, 304 and 404 give
// true.
bool isErrorAnswer(long status) { return status != 0 && (status < 200 || status > 299); }

std::string errorAnswerText(long status) { return "服务器回答 HTTP " + std::to_string(status); }

}  // namespace sorvik
