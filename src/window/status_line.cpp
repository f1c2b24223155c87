/*
 * Chooses a status line's text from the last thing reported: a notice, a parse's hit or a saving.
 * The event methods only store state and text() renders it on request, so a caller has to ask
 * again after an event or a page change. A hit takes its page from the parseStarted() before it.
 * Savings are numbered, and reports with an older number are dropped.
 */
#include "window/status_line.h"

#include <QUrl>

namespace sorvik {

namespace {

const QString kReadyElsewhere = QStringLiteral("点击“下载”保存的是已解析的“%1”，不是当前网页");
const QString kSaving = QStringLiteral("正在保存“%1”…");
const QString kSaved = QStringLiteral("“%1”已保存");
const QString kSaveFailed = QStringLiteral("“%1”没有保存：下载失败，原因见下载窗口");
const QString kSaveCancelled = QStringLiteral("已取消保存“%1”");
const QString kSavedCopy = QStringLiteral("；下载文件夹中已有这首歌：%1");

// Whether two addresses name the same page: a fragment (#top) or a final
// slash makes no other page.
bool samePage(const QString& left, const QString& right) {
  // fromUserInput() adds a missing scheme, so an address typed without one can equal the full
  // form; a different query still makes another page.
  const auto page = [](const QString& address) {
    return QUrl::fromUserInput(address.trimmed()).adjusted(QUrl::RemoveFragment | QUrl::StripTrailingSlash);
  };
  return page(left) == page(right);
}

}  // namespace

void StatusLine::parseStarted(const QString& address) {
  m_follows = Follows::Notice;
  m_parsingAddress = address;
}

void StatusLine::showNotice() { m_follows = Follows::Notice; }

void StatusLine::hit(const QString& completionMessage, const QString& shownAtHit) {
  m_follows = Follows::Ready;
  m_completionMessage = completionMessage;
  m_parsedAddress = m_parsingAddress;
  m_shownAtHit = shownAtHit;
}

int StatusLine::savingStarted(const QString& songName) {
  m_follows = Follows::Saving;
  m_savingName = songName;
  m_savingState = SavingState::Connecting;
  m_cancelAsked = false;
  m_savedCopy.clear();
  // The first saving gets 1; once a second gets 2, reports numbered 1 no longer match.
  return ++m_saving;
}

void StatusLine::savingChanged(int saving, SavingState state, bool cancelAsked) {
  if (saving != m_saving) return;  // a saving the line no longer follows
  // m_follows stays as it is, so a late report cannot push aside a notice or hit shown since.
  m_savingState = state;
  m_cancelAsked = cancelAsked;
}

void StatusLine::savingRenamed(int saving, const QString& songName) {
  if (saving == m_saving) m_savingName = songName;
}

void StatusLine::savingFoundCopy(int saving, const QString& copyName) {
  if (saving == m_saving) m_savedCopy = copyName;
}

std::optional<QString> StatusLine::text(const QString& shownPage, const QString& readySong) {
  switch (m_follows) {
    case Follows::Notice:
      return std::nullopt;
    case Follows::Ready: {
      const bool elsewhere = !samePage(shownPage, m_parsedAddress) && !samePage(shownPage, m_shownAtHit);
      // This write keeps text() from being const: a move away counts only if text() is called
      // while the other page is shown.
      if (elsewhere) m_shownAtHit.clear();
      return elsewhere ? kReadyElsewhere.arg(readySong) : m_completionMessage;
    }
    case Follows::Saving: {
      // Each template is filled before the two are joined, so a "%1" inside a song's name is not
      // replaced by the copy's name.
      const QString copy = m_savedCopy.isEmpty() ? QString() : kSavedCopy.arg(m_savedCopy);
      return savingText() + copy;
    }
  }
  return std::nullopt;
}

QString StatusLine::savingText() const {
  switch (m_savingState) {
    case SavingState::Connecting:
    case SavingState::Running:
      // Until the engine confirms, a cancel the user asked for (closing
      // the progress window, 取消) already counts.
      return (m_cancelAsked ? kSaveCancelled : kSaving).arg(m_savingName);
    case SavingState::Completed:
      return kSaved.arg(m_savingName);
    case SavingState::Failed:
      return kSaveFailed.arg(m_savingName);
    case SavingState::Cancelled:
      return kSaveCancelled.arg(m_savingName);
  }
  return {};
}

}  // namespace sorvik
