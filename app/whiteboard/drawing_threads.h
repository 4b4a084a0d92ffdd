#pragma once

#include "toolkit/core/thread_poster.h"

#include <QObject>
#include <QRunnable>

#include <chrono>
#include <functional>
#include <utility>

namespace solvane::whiteboard {

// The board's hop to its drawing threads (`boardDrawingPool()`) and back. Each board keeps one:
// what a job draws is handed to its `take` on the UI thread while the board lives; a job whose
// board has gone before it starts draws nothing, and what one still drawing then makes is
// dropped. Nothing of it refers to the application object; when that goes, jobs not started
// draw nothing and those drawing are waited for (bounded), as drawing needs the application.
// `draw` must need nothing of the board; `take` and what `draw` answers must be copyable.
class DrawingJobs final {
 public:
  DrawingJobs();
  ~DrawingJobs();
  DrawingJobs(const DrawingJobs&) = delete;
  DrawingJobs& operator=(const DrawingJobs&) = delete;

  template <class Draw, class Take>
  void drawThenTake(Draw draw, Take take) {
    start(new Job(
        poster_, [draw = std::move(draw), take = std::move(take), poster = poster_]() mutable {
          poster.post([made = draw(), take = std::move(take)]() mutable { take(std::move(made)); });
        }));
  }

 private:
  // Counted from when it is queued until it has handed on what it drew, dropped it, or found
  // nothing to draw for.
  class Job final : public QRunnable {
   public:
    Job(ThreadPoster board, std::function<void()> work)
        : board_(std::move(board)), work_(std::move(work)) {}
    ~Job() override;
    void run() override;

   private:
    ThreadPoster board_;
    std::function<void()> work_;
  };

  static void start(Job* job);

  QObject context_;
  ThreadPoster poster_;
};

// Runs the event loop until no drawing job of any board runs or `bound` passes; answers whether
// none runs. Quitting waits here once the boards are gone, before the application object goes.
bool waitForDrawingJobs(std::chrono::milliseconds bound);

// How many drawing jobs are queued or running, from any board.
int drawingJobsInFlight();

}  // namespace solvane::whiteboard
