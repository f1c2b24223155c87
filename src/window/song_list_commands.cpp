// A parse that found a list of songs: the list opens in a window of its own,
// whose saves take the parse's and "下载"'s ways; quitting asks about the
// lists that are saving.
#include <algorithm>

#include "browser/cancel_question.h"
#include "browser/download_manager.h"
#include "browser/web_browser.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/page_parse.h"
#include "window/song_list_window.h"

namespace sorvik {

namespace {

const QString kListsStillSaving =
    QStringLiteral("歌曲列表还在保存歌曲。退出会取消它们，并删除未完成的文件。");

}  // namespace

void Form1::openSongList(const ParseOutcome& outcome) {
  SongSaveRoute route{[this](const QString& address) { return startParse(address); },
                      [this](const QUrl& media, const QString& title, const QUrl& playPage) {
                        return m_session.downloads->saveMedia(WebBrowser1->page(), media, title, playPage,
                                                              MediaDownload::ProgressWindow::None);
                      },
                      [this](int saved, int failed, bool stopped) {
                        SaveEnd end;
                        end.kind = SaveEnd::Kind::List;
                        end.outcome = stopped      ? SaveEnd::Outcome::Cancelled
                                      : failed > 0 ? SaveEnd::Outcome::Failed
                                                   : SaveEnd::Outcome::Saved;
                        end.folder = m_session.downloads->directory();
                        end.savedSongs = saved;
                        end.failedSongs = failed;
                        m_session.downloads->reportListEnd(end);
                      }};
  // A child of this window, which outlives it: the route's ways are this
  // window's.
  auto* list = new SongListWindow(*outcome.list, outcome.savedAlready, std::move(route), this);
  list->show();
  Label4->setCaption(list->windowTitle());
}

// A list between its downloads (reading a play page, writing a song's
// audio) has none running, and is asked about on its own.
bool Form1::confirmQuit() {
  const QList<SongListWindow*> lists = findChildren<SongListWindow*>();
  bool quit = true;
  if (m_session.downloads->activeCount() > 0)
    quit = m_session.downloads->confirmQuit(this);  // its cancel stops the lists' runs too
  else if (std::any_of(lists.begin(), lists.end(),
                       [](const SongListWindow* list) { return list->isSaving(); }))
    quit = askToCancelDownloads(this, kListsStillSaving);
  // Quitting closes the lists next: they are not to ask again.
  if (quit)
    for (SongListWindow* list : lists) list->stopSaving();
  return quit;
}

}  // namespace sorvik
