#pragma once

#include "toolkit/core/lifetime.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

namespace solvane {

// A change-notifying object: listeners are plain callbacks, called in the order they were
// added. A listener may add or remove listeners (itself included) while being notified.
class Notifier {
 public:
  using ListenerId = std::uint64_t;

  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  virtual ~Notifier() = default;

  ListenerId addListener(std::function<void()> listener);
  void removeListener(ListenerId id);
  bool hasListeners() const;

  // Releases every listener; later notifications reach nobody.
  virtual void dispose();
  bool isDisposed() const { return disposed_; }

  // Ends when this notifier is destroyed (not when it is disposed): whoever keeps a listener id
  // beyond the notifier's life asks it before removing the listener.
  [[nodiscard]] Lifetime::Watch watch() const { return lifetime_.watch(); }

 protected:
  void notifyListeners();

 private:
  struct Entry {
    ListenerId id;
    std::function<void()> callback;
  };
  std::vector<Entry> listeners_;
  ListenerId nextId_ = 1;
  bool disposed_ = false;
  Lifetime lifetime_;
};

// Adapts a Notifier to a Qt signal so that widgets can connect to `changed`. Either may go
// first: a signal that outlives its notifier stays silent, and one destroyed first leaves
// nothing behind in the notifier.
class NotifierSignal final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(NotifierSignal)

 public:
  NotifierSignal(Notifier& source, QObject* parent = nullptr);
  ~NotifierSignal() override;

 signals:
  void changed();

 private:
  Notifier* source_;
  Lifetime::Watch sourceAlive_;
  Notifier::ListenerId id_;
};

}  // namespace solvane
