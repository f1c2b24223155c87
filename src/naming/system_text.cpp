/*
 * Turns an errno value into one line of Chinese text: a plain reason chosen by a switch, then the
 * system's own strerror wording in full-width brackets.
 */
#include "naming/system_text.h"

#include <cerrno>
#include <cstring>

namespace sorvik {
namespace {

const char* reasonOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOENT:
      return "文件或文件夹不存在";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case EISDIR:
      return "这是一个文件夹";
    case EEXIST:
      return "文件已存在";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出了磁盘配额";
    case EROFS:
      return "文件系统是只读的";
    case ENAMETOOLONG:
      return "文件名太长";
    case ELOOP:
      return "符号链接太多或不允许符号链接";
    case EFBIG:
      return "文件太大";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EIO:
      return "读写设备出错";
    default:
      // A code not listed above still tells the reader something, since systemErrorText adds the
      // strerror text after this general reason.
      return "系统错误";
  }
}

}  // namespace

std::string systemErrorText(int error) {
  return std::string(reasonOf(error)) + "（" + std::strerror(error) + "）";
}

}  // namespace sorvik
