/*
 * Composes the question from stored source, name and size, so a later size rebuilds the whole
 * text, while refusals go to the separate informative text.
 */
#include "browser/save_question.h"

#include <QPushButton>

#include "browser/download_window.h"

namespace sorvik {

SaveQuestion::SaveQuestion(const QString& fileName, qint64 totalBytes, const QString& host, QWidget* parent)
    : QMessageBox(QMessageBox::Question, QStringLiteral("网页要求下载文件"), QString(), QMessageBox::NoButton,
                  parent) {
  setObjectName(QStringLiteral("saveQuestion"));
  setTextFormat(Qt::PlainText);
  m_fileName = fileName;
  m_from = host.isEmpty() ? QStringLiteral("网页") : QStringLiteral("%1 的网页").arg(host);
  // Shows the text at once, so m_fileName and m_from must be set before it.
  setSize(totalBytes);
  m_save = addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
  m_save->setObjectName(QStringLiteral("saveButton"));
  QPushButton* dontSave = addButton(QStringLiteral("不保存"), QMessageBox::RejectRole);
  dontSave->setObjectName(QStringLiteral("dontSaveButton"));
  setDefaultButton(dontSave);
  setEscapeButton(dontSave);
}

void SaveQuestion::lookingUpSize() {
  m_size = QStringLiteral("正在查询大小…");
  showText();
}

void SaveQuestion::setSize(qint64 totalBytes) {
  // Zero is a known size; only negative values read as unknown.
  m_size = totalBytes >= 0 ? formatBytes(totalBytes) : QStringLiteral("大小未知");
  showText();
}

void SaveQuestion::showText() {
  // One arg call fills all three places in a single pass, so a file name containing "%3" stays as
  // it is.
  setText(QStringLiteral("%1要求下载文件：\n%2（%3）\n\n要保存这个文件吗？").arg(m_from, m_fileName, m_size));
}

bool SaveQuestion::ask() {
  exec();
  // Compares the button itself, since exec's return value is opaque for custom buttons.
  return clickedButton() == m_save;
}

void SaveQuestion::addRefused() {
  ++m_refused;
  setInformativeText(QStringLiteral("这个网页又要求下载 %1 个文件，已全部拒绝。").arg(m_refused));
}

}  // namespace sorvik
