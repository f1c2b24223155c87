// The songs that a list page links to, over all its pages, in a window of
// their own: each song with its check box, its name and how its save stands,
// and the commands "全选", "全不选", "下载所选" (with "只保存音频") and "取消".
#pragma once

#include <QWidget>
#include <vector>

#include "extract/song_list.h"
#include "window/song_save.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;

namespace sorvik {

class SongListModel;
class SongSaves;

// A top-level window, a child of the window that found the list, which it
// does not keep open; it deletes itself when closed. It is as large as its
// songs need, within the screen, and scrolls beyond. "下载所选" saves the
// ticked songs through `route`, SongSaves::kAtOnce at a time, in the list's
// order; "取消" stops them. Closing it while songs are being saved asks
// first, as a progress window does ("取消下载" / "继续下载"); on "取消下载"
// the saves stop, their partial files removed.
class SongListWindow : public QWidget {
  Q_OBJECT
 public:
  // `savedAlready`: one flag per song of `list`, or none (SongListModel).
  SongListWindow(const SongList& list, const std::vector<bool>& savedAlready, SongSaveRoute route,
                 QWidget* parent = nullptr);

  SongListModel* model() const { return m_model; }
  // Songs are being saved ("下载所选" until the last save under way ends).
  bool isSaving() const;
  // Stops the saving, as "取消" does.
  void stopSaving();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls(const SongList& list);
  void fitToContent();
  void downloadSelected();
  void showRunning(bool running);
  void updateButtons();

  SongListModel* m_model = nullptr;
  SongSaves* m_saves = nullptr;
  QLabel* m_headerLabel = nullptr;
  QLabel* m_noteLabel = nullptr;  // why the list may be incomplete
  QTableView* m_view = nullptr;
  QPushButton* m_selectAllButton = nullptr;
  QPushButton* m_selectNoneButton = nullptr;
  QCheckBox* m_audioOnlyBox = nullptr;
  QPushButton* m_downloadButton = nullptr;
  QPushButton* m_cancelButton = nullptr;
  bool m_stopping = false;  // stopSaving() was called; the run winds down
};

}  // namespace sorvik
