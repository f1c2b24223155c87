/*
 * Holds one row per song of a list and turns it into the two columns a table view draws: a name
 * with its check box, and a state. The constructor fills the rows and nothing adds or removes one
 * later, so a row number names the same song for the model's whole life. Ticks arrive through
 * setData or setAllChecked, a save's progress through setState, and dataChanged tells the view. A
 * count of the ticks is kept in step beside the rows.
 */
#include "window/song_list_model.h"

namespace sorvik {

namespace {

// A tool tip is read as markup when it looks like some: text from a page is
// escaped into paragraphs of its own.
QString plainToolTip(const QStringList& lines) {
  QString tip;
  // Empty lines are skipped: a song without a link text gets only its address, and no lines at all
  // give an empty tip.
  for (const QString& line : lines)
    if (!line.isEmpty()) tip += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
  return tip;
}

// The leading space sets it off from the words before: 40 gives " 40%", and -1, unknown, gives
// nothing.
QString percentText(int percent) { return percent < 0 ? QString() : QStringLiteral(" %1%").arg(percent); }

}  // namespace

SongListModel::SongListModel(std::vector<ListedSong> songs, const std::vector<bool>& savedAlready,
                             QObject* parent)
    : QAbstractTableModel(parent) {
  m_rows.reserve(songs.size());
  for (std::size_t i = 0; i < songs.size(); ++i) {
    Row row;
    row.name = QString::fromStdU16String(songs[i].name);
    row.address = QString::fromStdString(songs[i].address);
    // A missing flag counts as false: three songs with the flags {true} start with the first one
    // unticked and a count of 2.
    if (i < savedAlready.size() && savedAlready[i]) {
      row.state = SongState::Exists;
      row.checked = false;
    }
    m_checkedCount += row.checked;
    m_rows.push_back(std::move(row));
  }
}

int SongListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SongListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = m_rows[static_cast<std::size_t>(index.row())];
  if (index.column() == NameColumn) {
    switch (role) {
      case Qt::DisplayRole:
        // A link without text is known by its address.
        return row.name.isEmpty() ? row.address : row.name;
      case Qt::CheckStateRole:
        return row.checked ? Qt::Checked : Qt::Unchecked;
      case Qt::ToolTipRole:
        return plainToolTip({row.name, row.address});
      default:
        return {};
    }
  }
  if (index.column() == StateColumn) {
    if (role == Qt::DisplayRole) return stateText(index.row());
    if (role == Qt::ToolTipRole) return plainToolTip({stateText(index.row()), row.detail});
  }
  return {};
}

bool SongListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole || m_checksLocked)
    return false;
  // Anything but a full tick, a partial one included, unticks the song.
  setChecked(index.row(), static_cast<Qt::CheckState>(value.toInt()) == Qt::Checked);
  return true;
}

Qt::ItemFlags SongListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags itemFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == NameColumn && !m_checksLocked) itemFlags |= Qt::ItemIsUserCheckable;
  return itemFlags;
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section == NameColumn ? QStringLiteral("歌曲") : QStringLiteral("状态");
}

// at() throws on a row out of range; a negative row becomes a huge index by the cast and throws
// too.
QString SongListModel::address(int row) const { return m_rows.at(static_cast<std::size_t>(row)).address; }
QString SongListModel::name(int row) const { return m_rows.at(static_cast<std::size_t>(row)).name; }
SongState SongListModel::state(int row) const { return m_rows.at(static_cast<std::size_t>(row)).state; }
bool SongListModel::isChecked(int row) const { return m_rows.at(static_cast<std::size_t>(row)).checked; }

QString SongListModel::stateText(int row) const {
  const Row& song = m_rows.at(static_cast<std::size_t>(row));
  switch (song.state) {
    case SongState::Waiting:
      return QStringLiteral("等待");
    case SongState::Exists:
      return QStringLiteral("已存在");
    case SongState::Reading:
      return QStringLiteral("读取播放页…");
    case SongState::Downloading:
      return song.percent < 0 ? QStringLiteral("下载中…") : QStringLiteral("%1%").arg(song.percent);
    case SongState::SavingAudio:
      return QStringLiteral("保存音频") +
             (song.percent < 0 ? QStringLiteral("…") : percentText(song.percent));
    case SongState::Saved:
      return QStringLiteral("已保存");
    case SongState::Failed:
      return QStringLiteral("失败：") + song.detail;
    case SongState::Cancelled:
      return QStringLiteral("已取消");
  }
  return {};
}

QList<int> SongListModel::checkedRows() const {
  QList<int> rows;
  for (std::size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].checked) rows.append(static_cast<int>(i));
  return rows;
}

// The count moves only when the tick does, so a repeated call cannot count a song twice. It is
// updated before the signal, since the window's buttons read checkedCount() on dataChanged. The
// lock is left to the callers.
void SongListModel::setChecked(int row, bool checked) {
  Row& song = m_rows.at(static_cast<std::size_t>(row));
  if (song.checked == checked) return;
  song.checked = checked;
  m_checkedCount += checked ? 1 : -1;
  const QModelIndex changed = index(row, NameColumn);
  emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void SongListModel::setAllChecked(bool checked) {
  // Without rows, rowCount() - 1 would put row -1 into the signal.
  if (m_checksLocked || m_rows.empty()) return;
  for (Row& song : m_rows) song.checked = checked;
  m_checkedCount = checked ? rowCount() : 0;
  emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::CheckStateRole});
}

void SongListModel::setChecksLocked(bool locked) {
  // An empty list is not locked: it has no tick to keep and no cell to name in the signal.
  if (m_checksLocked == locked || m_rows.empty()) return;
  m_checksLocked = locked;
  // The check boxes' flags change with it.
  emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn));
}

// A call that leaves out percent and detail clears the earlier progress and reason.
void SongListModel::setState(int row, SongState state, int percent, const QString& detail) {
  Row& song = m_rows.at(static_cast<std::size_t>(row));
  song.state = state;
  song.percent = percent;
  song.detail = detail;
  const QModelIndex changed = index(row, StateColumn);
  emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::ToolTipRole});
  // This goes past the lock, which the window keeps on during a run. A failed or cancelled song
  // keeps its tick, so the next run takes it up again.
  if (state == SongState::Saved) setChecked(row, false);
}

}  // namespace sorvik
