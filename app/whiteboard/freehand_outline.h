#pragma once

#include "app/whiteboard/point_vector.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace solvane::whiteboard {

// Settings of one end of a stroke: whether it gets a round cap, a taper, and the taper's easing.
struct FreehandTaperOptions {
  bool cap = true;
  bool taper = false;
  std::shared_ptr<const std::function<double(double)>> easing;

  // Equal when they are the same object or share the same easing function.
  friend bool operator==(const FreehandTaperOptions& a, const FreehandTaperOptions& b) {
    return &a == &b || a.easing == b.easing;
  }

  static const FreehandTaperOptions& defaultStart();
  static const FreehandTaperOptions& defaultEnd();
};

// The settings of the freehand outline. Immutable.
class FreehandOptions {
 public:
  using Easing = std::shared_ptr<const std::function<double(double)>>;

  FreehandOptions(bool complete, bool simulatePressure, double size, double smoothing = 0.5,
                  double streamline = 0.5, Easing easing = nullptr,
                  const FreehandTaperOptions* start = nullptr,
                  const FreehandTaperOptions* end = nullptr);

  double size() const { return size_; }
  double thinning() const { return 0.2; }
  double smoothing() const { return smoothing_; }
  double streamline() const { return streamline_; }
  const Easing& easing() const { return easing_; }
  bool simulatePressure() const { return simulatePressure_; }
  bool complete() const { return complete_; }
  const FreehandTaperOptions& start() const { return start_; }
  const FreehandTaperOptions& end() const { return end_; }

  FreehandOptions withComplete() const;

  friend bool operator==(const FreehandOptions& a, const FreehandOptions& b) {
    return a.size_ == b.size_ && a.simulatePressure_ == b.simulatePressure_ &&
           a.complete_ == b.complete_ && a.start_ == b.start_ && a.end_ == b.end_;
  }
  // A compact map: "s" (only when size is not 16), "t", "sp" (only when false), "f" (only when
  // not complete).
  std::string toJsonText() const;

 private:
  bool complete_;
  bool simulatePressure_;
  double size_;
  double smoothing_;
  double streamline_;
  Easing easing_;
  FreehandTaperOptions start_;
  FreehandTaperOptions end_;
};

// One sampled point of a stroke.
struct StrokeSample {
  PointVector point;
  double distance = 0;
  PointVector vector;
  double runningLength = 0;
};

// The filled outline of a pen stroke: a closed polygon whose half-width follows the pressure.
namespace freehand {

std::vector<StrokeSample> sampleStroke(const std::vector<PointVector>& points,
                                       const FreehandOptions& options);
double initialPressure(const std::vector<StrokeSample>& samples, const FreehandOptions& options);
double radiusFor(double size, double pressure);
std::vector<PointVector> tracePolygon(const std::vector<StrokeSample>& samples,
                                      const FreehandOptions& options);

}  // namespace freehand

// Buffers reused between outlines of the same stroke, which is rebuilt after every pointer move:
// reusing them keeps the allocator from handing pages back and faulting them in again.
class FreehandWorkspace {
 private:
  friend void freehandOutline(const std::vector<PointVector>&, const FreehandOptions&,
                              FreehandWorkspace&, std::vector<PointVector>&);
  std::vector<PointVector> points_;
  std::vector<StrokeSample> samples_;
  std::vector<PointVector> left_;
  std::vector<PointVector> right_;
};

std::vector<PointVector> freehandOutline(const std::vector<PointVector>& points,
                                         const FreehandOptions& options);
// The same outline into `outline` (replacing its content), with the workspace's buffers.
void freehandOutline(const std::vector<PointVector>& points, const FreehandOptions& options,
                     FreehandWorkspace& workspace, std::vector<PointVector>& outline);

}  // namespace solvane::whiteboard
