#include "app/whiteboard/drawing_threads.h"

#include "app/whiteboard/board_layer.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/logger.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

namespace solvane::whiteboard {
namespace {

// How long the application object's end waits for the jobs drawing then.
constexpr std::chrono::milliseconds kDrawingWaitAtAppEnd{2000};

// The drawing jobs of every board, and who waits for them to end. Never destroyed: a job may
// still end while the program's statics go.
struct JobsInFlight {
  std::mutex mutex;
  std::condition_variable drawn;
  int count = 0;    // queued or drawing
  int drawing = 0;  // drawing now
  QObject* waiter = nullptr;
  // The application object is gone (or going): nothing more is drawn.
  bool applicationGone = false;
  bool endHooked = false;
};

JobsInFlight& jobsInFlight() {
  static auto* jobs = new JobsInFlight;
  return *jobs;
}

// Called by the application object as it goes: drawing needs it, so the jobs drawing end first
// and later ones draw nothing. The event loop no longer runs: a plain bounded wait.
void endDrawingWithTheApplication() {
  JobsInFlight& jobs = jobsInFlight();
  std::unique_lock lock(jobs.mutex);
  jobs.applicationGone = true;
  jobs.endHooked = false;
  if (!jobs.drawn.wait_for(lock, kDrawingWaitAtAppEnd, [&jobs] { return jobs.drawing == 0; })) {
    logging::Logger::get("whiteboard")
        .warning("The application goes while " + std::to_string(jobs.drawing) +
                 " drawing jobs still draw");
  }
}

}  // namespace

DrawingJobs::DrawingJobs() : poster_(&context_, "whiteboard") {
  JobsInFlight& jobs = jobsInFlight();
  std::lock_guard lock(jobs.mutex);
  if (!jobs.endHooked && QCoreApplication::instance()) {
    jobs.endHooked = true;
    jobs.applicationGone = false;
    qAddPostRoutine(endDrawingWithTheApplication);
  }
}

DrawingJobs::~DrawingJobs() { poster_.close(); }

void DrawingJobs::start(Job* job) {
  {
    std::lock_guard lock(jobsInFlight().mutex);
    ++jobsInFlight().count;
  }
  boardDrawingPool().start(job);
}

// Whether the job ran or was taken off the queue unrun, it no longer counts.
DrawingJobs::Job::~Job() {
  JobsInFlight& jobs = jobsInFlight();
  std::lock_guard lock(jobs.mutex);
  if (--jobs.count == 0 && jobs.waiter)
    postToThreadOf(
        jobs.waiter, [] {}, "whiteboard");
}

void DrawingJobs::Job::run() {
  JobsInFlight& jobs = jobsInFlight();
  {
    std::lock_guard lock(jobs.mutex);
    if (jobs.applicationGone || !board_.isOpen()) {
      work_ = nullptr;
      return;
    }
    ++jobs.drawing;
  }
  try {
    work_();
  } catch (const std::exception& e) {
    logging::Logger::get("whiteboard").severe(std::string("A drawing job threw: ") + e.what());
  }
  // What it captured goes on this thread, before the job stops counting.
  work_ = nullptr;
  std::lock_guard lock(jobs.mutex);
  --jobs.drawing;
  jobs.drawn.notify_all();
}

bool waitForDrawingJobs(std::chrono::milliseconds bound) {
  JobsInFlight& jobs = jobsInFlight();
  // The last job to end wakes the wait through it; it goes only once no job can see it.
  QObject waiter;
  {
    std::lock_guard lock(jobs.mutex);
    if (jobs.count == 0) return true;
    jobs.waiter = &waiter;
  }
  const bool done = runEventsUntil(
      [&jobs] {
        std::lock_guard lock(jobs.mutex);
        return jobs.count == 0;
      },
      bound);
  std::lock_guard lock(jobs.mutex);
  jobs.waiter = nullptr;
  return done;
}

int drawingJobsInFlight() {
  std::lock_guard lock(jobsInFlight().mutex);
  return jobsInFlight().count;
}

}  // namespace solvane::whiteboard
