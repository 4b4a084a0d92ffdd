#pragma once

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
};

// Adapts a Notifier to a Qt signal so that widgets can connect to `changed`.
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
  Notifier::ListenerId id_;
};

}  // namespace solvane
