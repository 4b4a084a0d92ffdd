#pragma once

#include "app/whiteboard/sketch_element.h"
#include "toolkit/core/result.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace solvane::whiteboard {

// The change queue of one snapshot file: at most one write in flight, and of the save requests
// that arrive meanwhile only the latest is written next. Lives on the UI thread.
class SaveSlot final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(SaveSlot)

 public:
  SaveSlot() = default;

  // Files a request and answers its ticket; it replaces any request still waiting.
  std::uint64_t request(std::vector<SketchElement> elements);
  bool writing() const { return writing_; }
  // Nothing written, waiting or held: every request so far has landed.
  bool idle() const { return !writing_ && !pending_; }
  // Whether a finished write already holds this request's state or a later one.
  bool covers(std::uint64_t ticket) const { return writtenTicket_ >= ticket; }
  const VoidResult& lastResult() const { return lastResult_; }

  // Takes the latest request for writing; answers its ticket.
  std::uint64_t beginWrite(std::vector<SketchElement>& elements);
  void endWrite(std::uint64_t ticket, VoidResult result);

  // Holds the file for a load, which may move an unreadable snapshot aside: saves wait.
  void beginExclusive() { writing_ = true; }
  void endExclusive();

 signals:
  void writeFinished();

 private:
  bool writing_ = false;
  std::uint64_t latestTicket_ = 0;
  std::uint64_t writtenTicket_ = 0;
  std::optional<std::vector<SketchElement>> pending_;
  VoidResult lastResult_ = VoidResult::ok();
};

}  // namespace solvane::whiteboard
