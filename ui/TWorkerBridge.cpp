/*
 * Runs each piece of work on a thread of its own and carries the worker's reports back through a
 * shared Channel, which posts queued calls to the bridge on the GUI thread. Start raises a token
 * counter and makes the new token current. Deliver drops any report whose token is not current,
 * and Cancel clears current_ and sets the run's flag. Each worker sets its finished flag after
 * posting its end. JoinFinished joins and erases finished workers; Start calls it before every
 * run, and WaitForRuns calls it at the end. The destructor clears the Channel's bridge pointer
 * under its mutex, which workers reach through their reporters.
 */
#include "ui/TWorkerBridge.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

namespace ui {

// Where a worker's reports go: the bridge while it lives, nowhere after.
struct TWorkerBridge::TReporter::Channel {
  std::mutex mutex;
  TWorkerBridge* bridge = nullptr;

  // Queued: posting never waits for the GUI thread. Qt drops what is still
  // queued for a bridge that is destroyed.
  void Post(Token token, std::function<void(TWorkerBridge&)> report) {
    std::lock_guard lock(mutex);
    // The lock is held while posting, so the destructor cannot clear bridge between this check and
    // the post.
    if (!bridge) return;
    TWorkerBridge* target = bridge;
    QMetaObject::invokeMethod(
        target, [target, token, report = std::move(report)] { target->Deliver(token, report); },
        Qt::QueuedConnection);
  }
};

struct TWorkerBridge::Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

TWorkerBridge::TReporter::TReporter(std::shared_ptr<Channel> channel, Token token,
                                    platform::CancelFlagPtr cancel)
    : channel_(std::move(channel)), token_(token), cancel_(std::move(cancel)) {}

void TWorkerBridge::TReporter::Status(const std::string& text, int percent) const {
  // A cancelled run stops sending status. Its end report is still posted, and Deliver drops it
  // because Cancel cleared current_.
  if (Cancelled()) return;
  const Token token = token_;
  channel_->Post(token,
                 [text = QString::fromStdString(text), percent, token](TWorkerBridge& bridge) {
                   emit bridge.StatusChanged(token, text, percent);
                 });
}

TWorkerBridge::TWorkerBridge(QObject* parent)
    : QObject(parent), channel_(std::make_shared<TReporter::Channel>()) {
  channel_->bridge = this;
}

TWorkerBridge::~TWorkerBridge() {
  Cancel();
  // Cancel comes first, so the work sees its flag. Reports delivered while WaitForRuns turns the
  // event loop are then dropped by Deliver.
  WaitForRuns();
  std::lock_guard lock(channel_->mutex);
  channel_->bridge = nullptr;
}

void TWorkerBridge::Deliver(Token token, const std::function<void(TWorkerBridge&)>& report) {
  // A report of a run that is no longer current comes too late.
  if (token != current_) return;
  report(*this);
}

TWorkerBridge::Token TWorkerBridge::Start(Work work) {
  // The old run stops being current before a new token is issued. JoinFinished then reclaims ended
  // threads, so workers_ does not keep growing.
  Cancel();
  JoinFinished();
  // Tokens start at 1 because 0 means no run is current: the first Start answers 1, the next 2.
  const Token token = ++last_;
  current_ = token;
  currentCancel_ = std::make_shared<platform::CancelFlag>();
  TReporter reporter(channel_, token, currentCancel_);
  auto worker = std::make_unique<Worker>();
  worker->thread = std::thread(
      [work = std::move(work), reporter, finished = worker->finished, channel = channel_] {
        QString error;
        try {
          work(reporter);
        } catch (const std::exception& failure) {
          error = QString::fromStdString(failure.what());
          // An exception with an empty what() still yields a non-empty message, so RunEnded can
          // tell a failure from a normal end.
          if (error.isEmpty()) error = QStringLiteral("The run failed.");
        } catch (...) {
          error = QStringLiteral("The run failed.");
        }
        const Token token = reporter.RunToken();
        channel->Post(token, [token, error](TWorkerBridge& bridge) {
          // The run is over: its token is no longer current.
          bridge.current_ = 0;
          emit bridge.RunEnded(token, error);
        });
        // Set only after the end report is posted, so a worker counted as finished posts nothing
        // more and joining it does not block.
        finished->store(true, std::memory_order_release);
      });
  workers_.push_back(std::move(worker));
  return token;
}

bool TWorkerBridge::Cancel() {
  if (current_ == 0) return false;
  if (currentCancel_) currentCancel_->Cancel();
  // Only current_ changes. The thread runs on until it sees its flag, and stays in workers_ and in
  // LiveWorkers until then.
  current_ = 0;
  return true;
}

int TWorkerBridge::LiveWorkers() const {
  int live = 0;
  for (const auto& worker : workers_) {
    if (!worker->finished->load(std::memory_order_acquire)) ++live;
  }
  return live;
}

void TWorkerBridge::JoinFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->finished->load(std::memory_order_acquire)) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void TWorkerBridge::WaitForRuns() {
  while (LiveWorkers() > 0) {
    // A worker may be waiting for the GUI thread (a question to the user).
    if (QCoreApplication::instance()) {
      // Turns events for up to 20 ms per pass, then sleeps 2 ms, until no finished flag is still
      // false.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  JoinFinished();
}

}  // namespace ui
