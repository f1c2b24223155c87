// The songs of a list as its window shows them: for each song its check box,
// its name (the link's text) and how its save stands. A table model drawn by
// a view, so that a list of thousands of songs costs no widget per song.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <vector>

#include "extract/list_page.h"

namespace sorvik {

// Where one song of a list stands.
enum class SongState {
  Waiting,      // not started ("等待")
  Exists,       // a file in the download folder was saved from its play page ("已存在")
  Reading,      // its play page is being read
  Downloading,  // its media is being saved
  SavingAudio,  // its audio is being written
  Saved,        // "已保存"
  Failed,       // "失败：reason"
  Cancelled,    // "已取消"
};

class SongListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { NameColumn, StateColumn, ColumnCount };

  // `songs` in the list's order. A song for which `savedAlready` (one flag
  // per song, or empty) is true starts as "已存在", unticked; every other
  // song starts ticked, "等待".
  SongListModel(std::vector<ListedSong> songs, const std::vector<bool>& savedAlready,
                QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // The name and the state as plain text (a view draws them as written);
  // the tool tips, which Qt reads as markup when they look like some,
  // escaped.
  QVariant data(const QModelIndex& index, int role) const override;
  // Ticks and unticks a song (Qt::CheckStateRole of the name), unless the
  // ticks are locked.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  QString address(int row) const;  // the song's play page
  QString name(int row) const;     // the link's text; may be empty
  SongState state(int row) const;
  QString stateText(int row) const;  // as the view shows it
  bool isChecked(int row) const;
  int checkedCount() const { return m_checkedCount; }
  // The ticked songs, in the list's order.
  QList<int> checkedRows() const;
  void setAllChecked(bool checked);
  // While a run saves the songs, the ticks stay as they are.
  void setChecksLocked(bool locked);

  // Song `row` is at `state`; `percent` (0 to 100, -1 unknown) in
  // Downloading and SavingAudio; `detail` is the reason of a failure, or
  // what a save wrote. A song once saved is unticked, as one found saved is.
  void setState(int row, SongState state, int percent = -1, const QString& detail = {});

 private:
  struct Row {
    QString name;
    QString address;
    bool checked = true;
    SongState state = SongState::Waiting;
    int percent = -1;
    QString detail;
  };

  void setChecked(int row, bool checked);

  std::vector<Row> m_rows;
  int m_checkedCount = 0;
  bool m_checksLocked = false;
};

}  // namespace sorvik
