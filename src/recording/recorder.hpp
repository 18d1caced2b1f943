#pragma once
// Records each session to its own file, on a thread of its own, so the disk (a sync every few
// seconds, a slow or full drive) never holds up the session or the views. Callers on any thread
// say when a session begins and ends and hand over its samples; the times are read at the call,
// so a queue that is slow to drain never shifts them.
#include <functional>
#include <memory>
#include <optional>

#include "ble/measurement.hpp"
#include "platform/async/thread_pool.hpp"
#include "recording/recording_library.hpp"
#include "recording/recording_writer.hpp"

namespace quellmora::recording {

// Both clocks now.
Moment moment_now();

class Recorder {
 public:
  struct Options {
    std::filesystem::path folder;
    // On the recorder's thread: the first failure of a recording, or of the index.
    std::function<void(const std::string& error)> on_failure;
    std::function<Moment()> clock = moment_now;
  };

  explicit Recorder(Options options);
  // Ends an open recording and waits for the disk.
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Any thread; the recorder's thread does the work in the order of the calls.
  // Recovers what an earlier run left unfinished; `done` gets the report on that thread.
  void recover(std::function<void(RecoveryReport)> done = nullptr);
  // Ends the open recording, if any, and opens one for the new session.
  void begin(SensorIdentity sensor);
  // A sample of the open session; none open: dropped.
  void add(ble::Measurement measurement);
  // Writes the end marker and the summary into the index.
  void end();
  // Waits until everything asked so far is done: for tests and the last step at quit.
  void settle();

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
  std::unique_ptr<async::ThreadPool> thread_;
};

}  // namespace quellmora::recording
