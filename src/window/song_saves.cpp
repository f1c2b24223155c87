#include "window/song_saves.h"

#include "window/song_list_model.h"

namespace sorvik {

SongSaves::SongSaves(SongListModel* model, SongSaveRoute route, QObject* parent)
    : QObject(parent), m_model(model), m_route(std::move(route)) {}

void SongSaves::start(const QList<int>& rows, bool audioOnly) {
  if (isRunning() || rows.isEmpty()) return;
  m_audioOnly = audioOnly;
  m_queue = rows;
  m_saved = m_failed = 0;
  m_stopped = false;
  for (const int row : rows) m_model->setState(row, SongState::Waiting);
  emit runningChanged(true);
  startDue();
}

void SongSaves::startDue() {
  while (m_saving.size() < kAtOnce && !m_queue.isEmpty()) {
    const int row = m_queue.takeFirst();
    auto* save = new SongSave(m_route, m_model->address(row), m_audioOnly, this);
    m_saving.insert(save, row);
    m_model->setState(row, save->state());
    connect(save, &SongSave::changed, this, [this, save] {
      m_model->setState(m_saving.value(save), save->state(), save->percent(), save->detail());
    });
    connect(save, &SongSave::ended, this, [this, save] { saveEnded(save); });
  }
}

void SongSaves::saveEnded(SongSave* save) {
  m_saving.remove(save);
  save->deleteLater();
  m_saved += save->state() == SongState::Saved ? 1 : 0;
  m_failed += save->state() == SongState::Failed ? 1 : 0;
  // Only a stop ends a song as cancelled: the list's own, or the program's,
  // which cancels every download (quitting, a stop signal). Either way the
  // run is over.
  if (save->state() == SongState::Cancelled) cancel();
  startDue();
  if (isRunning()) return;
  emit runningChanged(false);
  if (m_route.runEnded) m_route.runEnded(m_saved, m_failed, m_stopped);
}

void SongSaves::cancel() {
  m_stopped = m_stopped || isRunning();
  m_queue.clear();
  // A save may end at once, inside its cancel().
  const QList<SongSave*> saving = m_saving.keys();
  for (SongSave* save : saving) save->cancel();
}

}  // namespace sorvik
