#include "cli/fetch_reason.h"

namespace sorvik::cli {
namespace {

const char* reasonOf(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "只支持 http 和 https 地址";
    case CURLE_URL_MALFORMAT:
      return "地址格式不正确";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      return "找不到服务器（域名无法解析）";
    case CURLE_COULDNT_CONNECT:
      return "无法连接服务器";
    case CURLE_OPERATION_TIMEDOUT:
      return "超时";
    case CURLE_TOO_MANY_REDIRECTS:
      return "重定向次数过多";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
      return "安全连接失败（证书未通过验证）";
    case CURLE_WRITE_ERROR:
      return "内容过大或无法写入";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return "传输中断";
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return "User-Agent 或 Cookie 中含有换行符";
    default:
      return "网络错误";
  }
}

}  // namespace

std::string fetchFailureText(CURLcode code, const std::string& detail) {
  std::string text = reasonOf(code);
  if (!detail.empty()) text += "（" + detail + "）";
  return text;
}

}  // namespace sorvik::cli
