/*
 * Passes each call on as a task to a pool of one thread, which runs the tasks in order and is the
 * only one to touch the library and the open writer. That order replaces locks: a sample posted
 * after begin() finds its writer open, and one posted after end() is dropped. The clock is read
 * while the task is being made, on the caller's thread, so it must be callable from any thread
 * that uses the recorder.
 */
#include "recording/recorder.hpp"

#include <asio/post.hpp>
#include <future>

#include "platform/async/thread_pool.hpp"

namespace quellmora::recording {

Moment moment_now() {
  using namespace std::chrono;
  // The steady clock measures time elapsed and does not jump when the system time is set; the
  // system clock gives the wall time.
  return {duration_cast<milliseconds>(steady_clock::now().time_since_epoch()),
          duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
}

// Everything here runs on the recorder's one thread.
struct Recorder::Worker {
  Options options;
  RecordingLibrary library;
  std::optional<RecordingWriter> writer;

  // `options` is declared before `library`, so the folder is already in place when the library is
  // built from it.
  explicit Worker(Options given) : options(std::move(given)), library(options.folder) {}

  void report(const std::string& error) {
    if (options.on_failure) options.on_failure(error);
  }

  void begin(const SensorIdentity& sensor, Moment now) {
    end(now);
    writer.emplace(RecordingWriter::start(options.folder, sensor, now,
                                          [this](const std::string& error) { report(error); }));
  }

  void end(Moment now) {
    if (!writer) return;
    auto summary = writer->finish(now);
    // Closed whether or not finish() succeeded, so later samples are dropped until the next
    // begin().
    writer.reset();
    // A recording that failed keeps its file for the recovery at the next start.
    if (!summary) return;
    if (auto added = library.add(*summary); !added) report(added.error());
  }
};

Recorder::Recorder(Options options)
    : worker_(std::make_unique<Worker>(std::move(options))),
      thread_(std::make_unique<async::ThreadPool>(1)) {}

// The thread goes first, so nothing runs on a worker that is gone.
Recorder::~Recorder() {
  end();
  thread_.reset();
}

void Recorder::recover(std::function<void(RecoveryReport)> done) {
  asio::post(thread_->executor(), [worker = worker_.get(), done = std::move(done)] {
    // Names the file being written now, so the library can tell it from those an earlier run left
    // unfinished.
    auto open = worker->writer ? std::set<std::string>{worker->writer->path().filename().string()}
                               : std::set<std::string>{};
    RecoveryReport report = worker->library.recover(open);
    if (done) done(std::move(report));
  });
}

void Recorder::begin(SensorIdentity sensor) {
  asio::post(thread_->executor(), [worker = worker_.get(), sensor = std::move(sensor),
                                   now = worker_->options.clock()] { worker->begin(sensor, now); });
}

void Recorder::add(ble::Measurement measurement) {
  asio::post(thread_->executor(), [worker = worker_.get(), measurement = std::move(measurement),
                                   now = worker_->options.clock()] {
    if (worker->writer) worker->writer->add(measurement, now);
  });
}

void Recorder::end() {
  asio::post(thread_->executor(),
             [worker = worker_.get(), now = worker_->options.clock()] { worker->end(now); });
}

void Recorder::settle() {
  std::promise<void> done;
  asio::post(thread_->executor(), [&done] { done.set_value(); });
  // The wait keeps `done` alive for the task that refers to it. Called on the recorder's own
  // thread, such as from on_failure, it would wait forever for a task queued behind itself.
  done.get_future().wait();
}

}  // namespace quellmora::recording
