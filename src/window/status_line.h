// What Form1's status line (Label4) follows after a parse: the notice last
// written to it, a hit whose media address is ready ("下载" enabled), or the
// last saving: of that song, or of a file that a page started and the user
// said to save. The window tells it what happened; text() renders it.
#pragma once

#include <QString>
#include <optional>

#include "browser/media_download.h"

namespace sorvik {

class StatusLine {
 public:
  using SavingState = MediaDownload::State;

  // A parse of the page at `address`, as read at the click, has started:
  // the notice that says so stands until the parse's outcome.
  void parseStarted(const QString& address);
  // A notice (a failure, a cancelled parse, an address refused) stands as
  // written, until the next hit or saving.
  void showNotice();
  // The parse that started last found a media address: `completionMessage`
  // shows while the browser shows that page, or `shownAtHit`, the page it
  // showed when the hit came.
  void hit(const QString& completionMessage, const QString& shownAtHit);
  // "下载" started saving the song named `songName` (as the line shows it);
  // the saving's changes come with the number returned.
  int savingStarted(const QString& songName);
  // Saving number `saving` is in `state`; `cancelAsked` once the user asked
  // to cancel it. Changes of an earlier saving than the last are ignored.
  void savingChanged(int saving, SavingState state, bool cancelAsked);
  // Saving number `saving` is now named `songName` (a page's download, once
  // its file has its name).
  void savingRenamed(int saving, const QString& songName);
  // Saving number `saving` is of a song that the download folder held
  // already, as the file `copyName`: the line names it, whatever the
  // saving's state.
  void savingFoundCopy(int saving, const QString& copyName);

  // The line's text while the browser shows `shownPage`, `readySong` being
  // the ready song's name as the line shows it; nothing while a notice
  // stands. Once the browser has moved on from the page shown at the hit,
  // only the parsed page itself brings the completion message back.
  std::optional<QString> text(const QString& shownPage, const QString& readySong);

 private:
  enum class Follows { Notice, Ready, Saving };

  QString savingText() const;

  Follows m_follows = Follows::Notice;
  QString m_parsingAddress;     // the page of the parse under way, as read at the click
  QString m_parsedAddress;      // the page of the last hit, as it was parsed
  QString m_shownAtHit;         // the browser's page when that hit was shown
  QString m_completionMessage;  // the hit's own message
  QString m_savingName;         // the song being saved
  QString m_savedCopy;          // the file of that song the folder held already
  int m_saving = 0;             // the number of the last saving
  SavingState m_savingState = SavingState::Connecting;
  bool m_cancelAsked = false;
};

}  // namespace sorvik
