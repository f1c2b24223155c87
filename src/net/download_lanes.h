// The media downloads of one run spread over a few threads ("lanes"), each
// running a DownloadBatch of its own on its own libcurl multi handle: one
// thread's receiving, writing, creating and renaming does not wait for
// another's. The downloads wait in one queue, and a lane takes the next one
// whenever it has room, so that a slow transfer holds back only itself, never
// the files queued after it. The lanes start with start(), or one by one as
// the queue first needs them.
//
// Used like a DownloadBatch, from one thread, except add() and wakeup(); the
// settings' note and retried are told on that thread too, in run(), so that
// one thread writes to the terminal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/download_batch.h"

namespace sorvik {

class DownloadLanes {
 public:
  // Up to `maxRunning` transfers at once over at most `lanes` threads, none
  // started yet. Throws std::runtime_error when there is no eventfd.
  DownloadLanes(DownloadSettings settings, int maxRunning, int lanes);
  // Stops the lanes; what runs is abandoned as DownloadBatch abandons it.
  ~DownloadLanes();
  DownloadLanes(const DownloadLanes&) = delete;
  DownloadLanes& operator=(const DownloadLanes&) = delete;

  // Starts the first lane, and each lane the next on its own thread, so that
  // none has to start when the first downloads come and the caller's thread
  // is free meanwhile. Throws std::runtime_error or std::system_error when
  // not even the first can start (no libcurl multi handle, no thread); a
  // later lane that cannot start leaves the downloads to those there are.
  void start();

  // Queues a download; the first lane with room takes it, and a lane is
  // started for it when none has room and more may start. Thread-safe.
  void add(DownloadRequest request);

  // Waits up to `timeout` for a download to end, for `wakeFd` to become
  // readable (when not -1) or for wakeup(); tells the notes the lanes made
  // meanwhile, then returns the downloads that ended, each reported once, as
  // DownloadBatch::run() reports them.
  BatchStep run(std::chrono::milliseconds timeout, int wakeFd);

  // Ends a wait of run() early. Thread-safe.
  void wakeup();

  // The running transfers, read from each lane between two of its steps.
  std::vector<DownloadStatus> status() const;
  // Stops every lane after its current step (for an interrupt, which ends
  // the program), tells the notes not yet told, and keeps the ".part" files
  // of the transfers that were running as DownloadBatch::keepParts() keeps
  // them: none of them is completed or renamed after the list is made. What
  // no lane had taken yet is dropped: nothing of it was begun.
  std::vector<KeptPart> stopAndKeepParts();

  // How many lanes `jobs` downloads at once are spread over on this machine.
  static int lanesFor(int jobs);

 private:
  struct Lane;
  std::vector<DownloadRequest> take(Lane& lane);
  Lane* offerLocked();
  bool startLane();
  std::vector<Lane*> startedLanes() const;
  void deliver(std::vector<DownloadResult> ended);
  void tellNotes();

  struct Note {
    std::string text;
    bool retry = false;  // for the settings' retried, not their note
  };
  void keepNote(Note note);

  DownloadSettings m_settings;  // the lanes', for those still to start
  int m_maxRunning = 1;
  int m_wakeFd = -1;                                  // an eventfd: results, notes, or wakeup()
  std::function<void(const std::string&)> m_note;     // the settings' note
  std::function<void(const std::string&)> m_retried;  // the settings' retried
  std::mutex m_endedMutex;                            // for m_notes and m_ended
  std::vector<Note> m_notes;                          // from the lanes, not yet told
  std::vector<DownloadResult> m_ended;

  // For m_queue, m_started, m_laneWanted and every lane's `free`.
  mutable std::mutex m_queueMutex;
  std::deque<DownloadRequest> m_queue;  // not taken by a lane yet
  // One place per lane that may start, null until it has; only the owner's
  // thread fills them, in order.
  std::vector<std::unique_ptr<Lane>> m_lanes;
  std::size_t m_started = 0;
  bool m_laneWanted = false;  // a lane found the queue longer than every lane's room
  // Held while a lane starts, on whichever thread; no lane starts once the
  // lanes are being stopped.
  std::mutex m_startMutex;
  bool m_closed = false;                 // under m_startMutex
  std::atomic<bool> m_startEach{false};  // each lane starts the next (start())
};

}  // namespace sorvik
