// A parse that found a list of songs: the list opens in a window of its own,
// whose saves take the parse's and "下载"'s ways.
#include "browser/download_manager.h"
#include "browser/web_browser.h"
#include "window/caption_label.h"
#include "window/main_window.h"
#include "window/page_parse.h"
#include "window/song_list_window.h"

namespace sorvik {

void Form1::openSongList(const ParseOutcome& outcome) {
  SongSaveRoute route{[this](const QString& address) { return startParse(address); },
                      [this](const QUrl& media, const QString& title, const QUrl& playPage) {
                        return m_session.downloads->saveMedia(WebBrowser1->page(), media, title, playPage,
                                                              MediaDownload::ProgressWindow::None);
                      }};
  // A child of this window, which outlives it: the route's ways are this
  // window's.
  auto* list = new SongListWindow(*outcome.list, outcome.savedAlready, std::move(route), this);
  list->show();
  Label4->setCaption(list->windowTitle());
}

}  // namespace sorvik
