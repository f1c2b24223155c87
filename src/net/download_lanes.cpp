#include "net/download_lanes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace sorvik {
namespace {

// How long a lane waits for its transfers at most; wakeups end it sooner.
constexpr std::chrono::milliseconds kLaneWait{1000};

}  // namespace

struct DownloadLanes::Lane {
  Lane(DownloadSettings settings, int share) : batch(std::move(settings), share) {}

  // Runs the batch until stopping, taking queued downloads whenever it has
  // room: before each step, so at once after a step in which some ended.
  // `batch` is touched only with `mutex` held, which the thread lets go
  // between two steps when a reader waits.
  void work(DownloadLanes& owner) {
    if (owner.m_startEach) owner.startLane();  // false at the last lane, or when it cannot start
    std::unique_lock lock(mutex);
    while (!stopping) {
      readerDone.wait(lock, [this] { return readers == 0 || stopping; });
      if (stopping) break;
      for (DownloadRequest& request : owner.take(*this)) batch.add(std::move(request));
      std::vector<DownloadResult> ended = batch.run(kLaneWait, -1).ended;
      if (!ended.empty()) owner.deliver(std::move(ended));
    }
  }

  // Calls `read` on the batch between two steps of the lane's thread.
  template <typename Read>
  void between(Read read) {
    ++readers;
    // Should the wakeup fail, the lane comes round within kLaneWait anyway.
    static_cast<void>(batch.wakeup());
    {
      const std::lock_guard lock(mutex);
      read(batch);
    }
    {
      const std::lock_guard lock(mutex);  // so that a waiting lane cannot miss it
      --readers;
    }
    readerDone.notify_all();
  }

  void stop() {
    stopping = true;
    readerDone.notify_all();
    static_cast<void>(batch.wakeup());  // or the lane stops within kLaneWait
    if (thread.joinable()) thread.join();
  }

  DownloadBatch batch;
  std::mutex mutex;
  std::condition_variable readerDone;
  std::atomic<int> readers{0};
  std::atomic<bool> stopping{false};
  // Under the owner's m_queueMutex: the room the lane found at its last look
  // at the queue, less the downloads offered to it since.
  int free = 0;
  std::thread thread;
};

DownloadLanes::DownloadLanes(DownloadSettings settings, int maxRunning, int lanes)
    : m_settings(std::move(settings)), m_maxRunning(std::max(1, maxRunning)) {
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wakeFd < 0) throw std::runtime_error("no eventfd");
  if (!m_settings.claimed) m_settings.claimed = std::make_shared<ClaimedNames>();
  // A lane's notes wait for the owner's thread; those of one lane keep their
  // order, and come before the results that follow them.
  m_note = std::move(m_settings.note);
  m_retried = std::move(m_settings.retried);
  m_settings.note = [this](const std::string& text) { keepNote({text, false}); };
  m_settings.retried = [this](const std::string& text) { keepNote({text, true}); };
  m_lanes.resize(static_cast<std::size_t>(std::clamp(lanes, 1, m_maxRunning)));
}

DownloadLanes::~DownloadLanes() {
  {
    const std::lock_guard lock(m_startMutex);  // after a lane that is starting
    m_closed = true;
  }
  for (Lane* lane : startedLanes()) lane->stop();
  m_lanes.clear();
  ::close(m_wakeFd);
}

// A lane per transfer, up to a lane per core: measured with 50 files of 4 MiB
// at -j 8 on 15 cores, 4 lanes took 0.48 of one lane's time, 8 lanes 0.41.
int DownloadLanes::lanesFor(int jobs) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::clamp(std::min(jobs, cores), 1, cores);
}

void DownloadLanes::start() {
  m_startEach = true;
  startLane();
}

// Starts the next lane; false when there is none to start. Its share of the
// transfers at once is fixed by its place, so that the shares of all the
// lanes add up to maxRunning. Only the first throws when it cannot start: a
// later one leaves the queue to the lanes there are.
bool DownloadLanes::startLane() {
  const std::lock_guard starting(m_startMutex);
  const std::size_t index = [this] {
    const std::lock_guard lock(m_queueMutex);
    return m_started;
  }();
  if (m_closed || index == m_lanes.size()) return false;
  const int lanes = static_cast<int>(m_lanes.size());
  const int share = m_maxRunning / lanes + (static_cast<int>(index) < m_maxRunning % lanes ? 1 : 0);
  try {
    auto lane = std::make_unique<Lane>(m_settings, share);
    // The thread may take from the queue before the lane is in m_lanes: it
    // is offered work only once it is.
    lane->thread = std::thread([this, &lane = *lane] { lane.work(*this); });
    const std::lock_guard lock(m_queueMutex);
    m_lanes[index] = std::move(lane);
    ++m_started;
    return true;
  } catch (...) {
    if (index == 0) throw;
    return false;
  }
}

std::vector<DownloadLanes::Lane*> DownloadLanes::startedLanes() const {
  const std::lock_guard lock(m_queueMutex);
  std::vector<Lane*> lanes;
  for (std::size_t i = 0; i < m_started; ++i) lanes.push_back(m_lanes[i].get());
  return lanes;
}

// Under m_queueMutex, with a download queued: the lane told to take it, one
// with room; or none, and another lane wanted when one may start and start()
// has not begun them all.
DownloadLanes::Lane* DownloadLanes::offerLocked() {
  for (std::size_t i = 0; i < m_started; ++i) {
    if (m_lanes[i]->free > 0) {
      --m_lanes[i]->free;
      return m_lanes[i].get();
    }
  }
  // After start() the lanes start one another.
  if (!m_startEach && m_started < m_lanes.size()) m_laneWanted = true;
  return nullptr;
}

void DownloadLanes::add(DownloadRequest request) {
  Lane* lane = nullptr;
  bool another = false;
  {
    const std::lock_guard lock(m_queueMutex);
    m_queue.push_back(std::move(request));
    lane = offerLocked();
    another = std::exchange(m_laneWanted, false);
  }
  if (lane != nullptr) static_cast<void>(lane->batch.wakeup());  // or it takes it within kLaneWait
  if (another) startLane();
}

// On `lane`'s thread: the downloads it takes now, oldest first, as many as it
// has room for. What it leaves (its room was less than it was offered for) is
// offered on, to another lane or to one still to start.
std::vector<DownloadRequest> DownloadLanes::take(Lane& lane) {
  std::vector<DownloadRequest> taken;
  Lane* next = nullptr;
  bool another = false;
  {
    const std::lock_guard lock(m_queueMutex);
    lane.free = lane.batch.room();
    for (; lane.free > 0 && !m_queue.empty(); --lane.free) {
      taken.push_back(std::move(m_queue.front()));
      m_queue.pop_front();
    }
    if (!m_queue.empty()) next = offerLocked();
    another = m_laneWanted;
  }
  if (next != nullptr) static_cast<void>(next->batch.wakeup());
  if (another) wakeup();  // the owner's thread starts it, in run()
  return taken;
}

void DownloadLanes::keepNote(Note note) {
  {
    const std::lock_guard lock(m_endedMutex);
    m_notes.push_back(std::move(note));
  }
  wakeup();
}

void DownloadLanes::deliver(std::vector<DownloadResult> ended) {
  {
    const std::lock_guard lock(m_endedMutex);
    for (DownloadResult& result : ended) m_ended.push_back(std::move(result));
  }
  wakeup();
}

void DownloadLanes::wakeup() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

BatchStep DownloadLanes::run(std::chrono::milliseconds timeout, int wakeFd) {
  pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  {
    const std::lock_guard lock(m_endedMutex);
    if (!m_ended.empty()) timeout = std::chrono::milliseconds(0);
  }
  BatchStep step;
  // A failed wait (EINTR) is a wait that saw nothing: the results are
  // looked at all the same, and the caller comes again.
  if (::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count())) > 0) {
    step.wakeFdReady = wakeFd >= 0 && (fds[1].revents & POLLIN) != 0;
    std::uint64_t count = 0;
    // Nothing to read (EAGAIN) only when another read took it first.
    [[maybe_unused]] const ssize_t drained = ::read(m_wakeFd, &count, sizeof count);
  }
  const bool another = [this] {
    const std::lock_guard lock(m_queueMutex);
    return std::exchange(m_laneWanted, false);
  }();
  if (another) startLane();
  {
    const std::lock_guard lock(m_endedMutex);
    step.ended.swap(m_ended);
  }
  // After the results are taken: the notes made before them are all there.
  tellNotes();
  return step;
}

void DownloadLanes::tellNotes() {
  std::vector<Note> notes;
  {
    const std::lock_guard lock(m_endedMutex);
    notes.swap(m_notes);
  }
  for (const Note& note : notes) {
    const auto& tell = note.retry ? m_retried : m_note;
    if (tell) tell(note.text);
  }
}

std::vector<DownloadStatus> DownloadLanes::status() const {
  std::vector<DownloadStatus> statuses;
  for (Lane* lane : startedLanes())
    lane->between([&](const DownloadBatch& batch) {
      for (DownloadStatus& status : batch.status()) statuses.push_back(std::move(status));
    });
  return statuses;
}

std::vector<KeptPart> DownloadLanes::stopAndKeepParts() {
  {
    const std::lock_guard lock(m_startMutex);
    m_closed = true;
  }
  const std::vector<Lane*> lanes = startedLanes();
  for (Lane* lane : lanes) lane->stop();
  tellNotes();
  std::vector<KeptPart> parts;
  for (Lane* lane : lanes)
    for (KeptPart& part : lane->batch.keepParts()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace sorvik
