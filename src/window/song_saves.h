// The run of "下载所选" in a song list: the ticked songs saved in the list's
// order, a few at a time, each by a SongSave of its own, the list's model
// showing how each stands.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>

#include "window/song_save.h"

namespace sorvik {

class SongListModel;

class SongSaves : public QObject {
  Q_OBJECT
 public:
  // Songs saved at once: a play page read, its media and its audio count as
  // one, so that a list costs the site no more than a few downloads.
  static constexpr int kAtOnce = 3;

  // Runs on the songs of `model`, which must outlive it.
  SongSaves(SongListModel* model, SongSaveRoute route, QObject* parent = nullptr);

  // Saves the songs of `rows` (the model's), in their order; `audioOnly` for
  // their audio alone. Each shows "等待" until its turn. Nothing while a run
  // is under way.
  void start(const QList<int>& rows, bool audioOnly);
  // Stops the run: the saves under way are cancelled (each ends within
  // moments, its partial files removed) and the songs whose turn had not
  // come stay "等待". A song's download cancelled by anyone else (the
  // program stopping all its downloads) stops the run as well.
  void cancel();
  // From start() until the last save under way has ended.
  bool isRunning() const { return !m_queue.isEmpty() || !m_saving.isEmpty(); }

 signals:
  // The run started, or its last save ended.
  void runningChanged(bool running);

 private:
  void startDue();
  void saveEnded(SongSave* save);

  SongListModel* m_model;
  SongSaveRoute m_route;
  bool m_audioOnly = false;
  QList<int> m_queue;              // rows whose turn has not come
  QHash<SongSave*, int> m_saving;  // the saves under way, by row
  // This run's songs so far.
  int m_saved = 0;
  int m_failed = 0;
  bool m_stopped = false;
};

}  // namespace sorvik
