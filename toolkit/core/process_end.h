#pragma once

#include <QObject>
#include <QProcess>

namespace solvane {

// A process's end (or its failure to start) as a signal that can be awaited; QProcess's own
// signals are private ones, which awaiting cannot bind.
class ProcessEnd final : public QObject {
  Q_OBJECT

 public:
  explicit ProcessEnd(QProcess* process) : QObject(process) {
    connect(process, &QProcess::stateChanged, this, &ProcessEnd::follow);
  }

 signals:
  void ended();

 private:
  void follow(QProcess::ProcessState state) {
    if (state == QProcess::NotRunning) emit ended();
  }
};

}  // namespace solvane
