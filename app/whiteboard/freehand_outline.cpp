/*
 * Turns pen points into the closed polygon of a stroke in two steps. Sampling gives every point a
 * pressure, pulls it towards the sample before it, and records step length, running length and the
 * direction back to the previous sample. Tracing walks those samples, sets points on both sides at
 * a half-width that follows the pressure, and joins the two sides with caps. Both freehandOutline
 * overloads run the same steps; one of them works in buffers that its caller keeps.
 */
#include "app/whiteboard/freehand_outline.h"

#include "app/whiteboard/number_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace solvane::whiteboard {

namespace {

constexpr double kThinning = 0.2;
constexpr double kStreamlineFactor = 0.575;
constexpr double kSpeedFactor = 0.275;
constexpr double kDefaultPressure = 0.5;
constexpr double kMinRadius = 0.01;
constexpr double kPi = std::numbers::pi;

double pressureOf(const PointVector& p) { return p.pressure.value_or(kDefaultPressure); }

bool sameWithPressure(const PointVector& a, const PointVector& b) { return a == b; }

// Pressure simulated from the drawing speed: fast movement pulls it down.
double simulatedPressure(double previous, double distance, double size) {
  // A step as long as the size or longer gives g = 1 and pulls a pressure of 0.5 down to 0.3625; a
  // step of zero leaves it as it was.
  const double g = std::min(1.0, distance / size);
  return std::min(1.0, previous + (std::min(1.0, 1 - g) - previous) * (g * kSpeedFactor));
}

FreehandOptions::Easing makeEasing(double (*f)(double)) {
  return std::make_shared<const std::function<double(double)>>(f);
}

}  // namespace

const FreehandTaperOptions& FreehandTaperOptions::defaultStart() {
  // Built once, so every copy shares one easing pointer. Equality compares that pointer, and a
  // newly made easing would compare unequal.
  static const FreehandTaperOptions options{true, false,
                                            makeEasing([](double t) { return t * (2 - t); })};
  return options;
}

const FreehandTaperOptions& FreehandTaperOptions::defaultEnd() {
  static const FreehandTaperOptions options{
      true, false, makeEasing([](double t) { return (t - 1) * (t - 1) * (t - 1) + 1; })};
  return options;
}

// A null easing becomes the identity and a null taper the shared default. Tapers are copied, so
// the pointers need not outlive the call.
FreehandOptions::FreehandOptions(bool complete, bool simulatePressure, double size,
                                 double smoothing, double streamline, Easing easing,
                                 const FreehandTaperOptions* start, const FreehandTaperOptions* end)
    : complete_(complete),
      simulatePressure_(simulatePressure),
      size_(size),
      smoothing_(smoothing),
      streamline_(streamline),
      easing_(easing ? std::move(easing) : makeEasing([](double t) { return t; })),
      start_(start ? *start : FreehandTaperOptions::defaultStart()),
      end_(end ? *end : FreehandTaperOptions::defaultEnd()) {}

FreehandOptions FreehandOptions::withComplete() const {
  FreehandOptions copy = *this;
  copy.complete_ = true;
  return copy;
}

std::string FreehandOptions::toJsonText() const {
  std::string out = "{";
  auto add = [&out](const std::string& entry) {
    if (out.size() > 1) out += ",";
    out += entry;
  };
  if (size_ != 16) add("\"s\":" + doubleText(size_));
  add("\"t\":" + doubleText(kThinning));
  if (!simulatePressure_) add("\"sp\":false");
  if (!complete_) add("\"f\":false");
  return out + "}";
}

namespace freehand {

namespace detail {

// Fills samples from points, with pts as scratch space. Both are cleared first, so old content
// does no harm, but pts must not be the same vector as points. Empty input leaves both empty.
void sampleInto(const std::vector<PointVector>& points, const FreehandOptions& options,
                std::vector<PointVector>& pts, std::vector<StrokeSample>& samples) {
  samples.clear();
  pts.clear();
  if (points.empty()) return;
  pts.reserve(std::max<std::size_t>(points.size(), 5));
  for (const PointVector& p : points) pts.push_back(withPressure(p, pressureOf(p)));

  if (pts.size() == 2 && sameWithPressure(pts[0], pts[1])) pts.pop_back();
  if (pts.size() == 2) {
    const PointVector a = pts[0];
    const PointVector b = pts[1];
    // Two points are spread to five, so that even a short straight stroke has samples between its
    // ends.
    pts = {a, lerp(a, b, 0.25), lerp(a, b, 0.5), lerp(a, b, 0.75), lerp(a, b, 1)};
  } else if (pts.size() == 1) {
    // A single point gets a neighbour one unit right and down, because a direction needs two
    // points.
    pts.push_back({pts[0].x + 1, pts[0].y + 1, pts[0].pressure});
  }

  samples.reserve(pts.size());
  // The direction here is a placeholder, replaced after the loop.
  samples.push_back({pts[0], 0, PointVector{1, 1, std::nullopt}, 0});
  std::size_t prev = 0;
  double sum = 0;
  bool reached = false;
  const std::size_t last = pts.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const PointVector& prevPoint = samples[prev].point;
    // Each sample goes 0.575 of the way from the previous sample to the input point, so 0 towards
    // 10 gives 5.75. The last point of a complete stroke is taken as it is, so the stroke ends
    // where the pen did.
    const PointVector q =
        options.complete() && i == last ? pts[i] : lerp(prevPoint, pts[i], kStreamlineFactor);
    if (sameWithPressure(q, prevPoint)) continue;
    const double d = (q - prevPoint).length();
    sum += d;
    if (i != last && !reached) {
      // Until the sum reaches the size, points are dropped but their distances still count. prev
      // stays at the first sample meanwhile, so each distance is measured from there: with size
      // 16, distances 6 and 11 drop the first point and keep the second, at running length 17.
      if (sum < options.size()) continue;
      reached = true;
    }
    // prevPoint refers into samples, so it must not be read after the push_back, which may move
    // the buffer.
    const PointVector toPrevious = unit(prevPoint - q);
    samples.push_back({q, d, toPrevious, sum});
    prev = samples.size() - 1;
  }
  // The first sample has nothing before it and borrows the direction of the second, or zero when
  // there is none.
  samples[0].vector = samples.size() < 2 ? PointVector{0, 0, std::nullopt} : samples[1].vector;
}

void traceInto(const std::vector<StrokeSample>& samples, const FreehandOptions& options,
               std::vector<PointVector>& left, std::vector<PointVector>& right,
               std::vector<PointVector>& result);

}  // namespace detail

std::vector<StrokeSample> sampleStroke(const std::vector<PointVector>& points,
                                       const FreehandOptions& options) {
  std::vector<PointVector> pts;
  std::vector<StrokeSample> samples;
  detail::sampleInto(points, options, pts, samples);
  return samples;
}

// Gives tracing a starting pressure drawn from the first samples, at most ten and never the last
// one. Each step averages the new value in, which halves the weight of what came before.
double initialPressure(const std::vector<StrokeSample>& samples, const FreehandOptions& options) {
  if (samples.empty()) return kDefaultPressure;
  double a = pressureOf(samples[0].point);
  const std::size_t count = std::min<std::size_t>(10, samples.size() - 1);
  for (std::size_t k = 0; k < count; ++k) {
    const StrokeSample& s = samples[k];
    const double f = options.simulatePressure() ? simulatedPressure(a, s.distance, options.size())
                                                : pressureOf(s.point);
    a = (a + f) / 2;
  }
  return a;
}

// Pressure 0.5 gives half the size and thinning shifts it from there: size 16 gives 6.4 at
// pressure 0, 8 at 0.5 and 9.6 at 1.
double radiusFor(double size, double pressure) {
  return size * (0.5 - (0.5 - pressure) * kThinning);
}

std::vector<PointVector> tracePolygon(const std::vector<StrokeSample>& samples,
                                      const FreehandOptions& options) {
  std::vector<PointVector> left;
  std::vector<PointVector> right;
  std::vector<PointVector> result;
  detail::traceInto(samples, options, left, right, result);
  return result;
}

namespace detail {

void traceInto(const std::vector<StrokeSample>& samples, const FreehandOptions& options,
               std::vector<PointVector>& left, std::vector<PointVector>& right,
               std::vector<PointVector>& result) {
  result.clear();
  left.clear();
  right.clear();
  const std::size_t n = samples.size();
  const double size = options.size();
  // Written as a negation so that a size that is NaN also gives an empty polygon.
  if (n == 0 || !(size > 0)) return;

  const double total = samples[n - 1].runningLength;
  // Squared, to compare with lengthSquared: with size 16, kept side points are more than 8 apart.
  const double minSpacing2 = (size * 0.5) * (size * 0.5);
  double radius = radiusFor(size, pressureOf(samples[n - 1].point));
  double prevPressure = initialPressure(samples, options);
  PointVector prevVector = samples[0].vector;
  PointVector refLeft = samples[0].point;
  PointVector refRight = samples[0].point;
  std::optional<double> firstRadius;
  bool prevSharp = false;
  left.reserve(n + 32);
  right.reserve(n + 32);

  for (std::size_t i = 0; i < n; ++i) {
    const StrokeSample& s = samples[i];
    const PointVector& p = s.point;
    const PointVector& v = s.vector;
    const bool isLast = i == n - 1;
    // Samples of a complete stroke that lie within half a size of its end are left out, since the
    // end cap covers that stretch: with size 16 and length 100, those past 92. The last sample is
    // still traced.
    if (!isLast && options.complete() && !prevSharp && total - s.runningLength < size / 2) {
      continue;
    }
    double pr;
    if (options.simulatePressure()) {
      pr = simulatedPressure(prevPressure, s.distance, size);
      prevPressure = pr;
    } else {
      pr = pressureOf(p);
    }
    const double r0 = size * (0.5 - (0.5 - pr) * kThinning);
    if (!firstRadius) firstRadius = r0;
    radius = std::max(kMinRadius, r0);

    const PointVector next = isLast ? v : samples[i + 1].vector;
    const double nextDot = isLast ? 1 : dot(v, next);
    const double prevDot = dot(v, prevVector);
    const double limit = size / 128;
    // The dot product of two directions falls as the turn grows. With size 16 the limit is 0.125,
    // so a turn of more than about 83 degrees is sharp. prevSharp keeps a corner already rounded
    // at the sample before from being rounded again.
    const bool sharp = prevDot < limit && !prevSharp;
    const bool sharpNext = nextDot < limit;

    if (sharp || sharpNext) {
      const PointVector off = perpendicular(prevVector) * radius;
      // Both sides sweep half a turn around the corner point in opposite senses, which rounds the
      // corner instead of leaving a notch.
      for (double t = 0; t <= 1; t += 1.0 / 13) {
        left.push_back(rotatedAbout(p - off, p, t * kPi));
        right.push_back(rotatedAbout(p + off, p, -t * kPi));
      }
      const PointVector off2 = perpendicular(next) * radius;
      // Half a turn takes p + off2 to p - off2, the left side for the new direction, so the sides
      // leave the corner correctly placed.
      const PointVector l = rotatedAbout(p + off2, p, -kPi);
      const PointVector r = rotatedAbout(p - off2, p, kPi);
      left.push_back(l);
      right.push_back(r);
      refLeft = r;
      refRight = l;
      if (sharpNext) prevSharp = true;
    } else if (isLast) {
      const PointVector off = perpendicular(v) * radius;
      left.push_back(p - off);
      right.push_back(p + off);
      prevSharp = false;
    } else {
      // The offset stands across a blend of both directions: on a straight run nextDot is 1 and v
      // alone counts, while a bend brings in more of the next one.
      const PointVector off = perpendicular(lerp(next, v, nextDot)) * radius;
      const PointVector tl = p - off;
      // The first two samples may add points regardless of spacing. Each side is thinned by
      // itself, so the two can differ in length.
      if (i <= 1 || (tl - refLeft).lengthSquared() > minSpacing2) {
        left.push_back(tl);
        refLeft = tl;
      }
      const PointVector tr = p + off;
      if (i <= 1 || (tr - refRight).lengthSquared() > minSpacing2) {
        right.push_back(tr);
        refRight = tr;
      }
      prevSharp = false;
      prevVector = v;
    }
  }

  const PointVector first = samples[0].point;
  const PointVector last = n > 1 ? samples[n - 1].point : first + samples[0].vector;

  if (n == 1) {
    const PointVector start =
        addScaled(first, unit(perpendicular(first - last)), -firstRadius.value_or(radius));
    const double step = 2 * kPi / 13;
    double angle = 0;
    for (int k = 1; k <= 13; ++k) {
      angle += step;
      result.push_back(rotatedAbout(start, first, angle));
    }
    return;
  }

  result.reserve(left.size() + right.size() + 13 + 29);
  // The order closes the loop: left side forwards, end cap, right side backwards, start cap.
  result.insert(result.end(), left.begin(), left.end());
  const PointVector dir = perpendicular(-samples[n - 1].vector);
  const PointVector capStart = last + dir * radius;
  for (double t = 1.0 / 29; t <= 1; t += 1.0 / 29) {
    // Three half turns finish opposite capStart, just as one would, but go round the whole end, so
    // the polygon laps over itself there.
    result.push_back(rotatedAbout(capStart, last, t * 3 * kPi));
  }
  result.insert(result.end(), right.rbegin(), right.rend());
  for (double t = 1.0 / 13; t <= 1; t += 1.0 / 13) {
    // right has a first point here, because the last sample is never skipped and adds to both
    // sides.
    result.push_back(rotatedAbout(right[0], first, t * kPi));
  }
}

}  // namespace detail
}  // namespace freehand

std::vector<PointVector> freehandOutline(const std::vector<PointVector>& points,
                                         const FreehandOptions& options) {
  return freehand::tracePolygon(freehand::sampleStroke(points, options), options);
}

void freehandOutline(const std::vector<PointVector>& points, const FreehandOptions& options,
                     FreehandWorkspace& workspace, std::vector<PointVector>& outline) {
  // Sampling has to run first, as tracing reads the samples it leaves. Clearing a vector keeps its
  // capacity, which is what makes the reuse pay.
  freehand::detail::sampleInto(points, options, workspace.points_, workspace.samples_);
  freehand::detail::traceInto(workspace.samples_, options, workspace.left_, workspace.right_,
                              outline);
}

}  // namespace solvane::whiteboard
