#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Cancellation.h"

namespace ui {

// Runs started from a window on worker threads of their own. The worker
// reports its status text, its percentage and its end; each report reaches
// the window on the GUI thread by a queued call, never holding the worker
// up. Every run carries a token: once a run is cancelled or another has
// started, its late reports are dropped, so they can never end or disturb
// the next run. No thread is killed: a cancelled run sees its flag at its
// next status report and stops from there.
class TWorkerBridge : public QObject {
  Q_OBJECT

 public:
  using Token = quint64;

  // What the worker holds: safe from any thread, even after the window (and
  // the bridge) went away, when reports simply go nowhere.
  class TReporter {
   public:
    void Status(const std::string& text, int percent) const;
    bool Cancelled() const { return cancel_->IsCancelled(); }
    const platform::CancelFlagPtr& CancelFlag() const { return cancel_; }
    Token RunToken() const { return token_; }

   private:
    friend class TWorkerBridge;
    struct Channel;
    TReporter(std::shared_ptr<Channel> channel, Token token, platform::CancelFlagPtr cancel);
    std::shared_ptr<Channel> channel_;
    Token token_;
    platform::CancelFlagPtr cancel_;
  };
  using Work = std::function<void(const TReporter&)>;

  explicit TWorkerBridge(QObject* parent = nullptr);
  // Cancels the run and waits for every worker, as WaitForRuns does.
  ~TWorkerBridge() override;

  // Starts work on a new thread as the current run and answers its token. A
  // run still current is cancelled first (its reports are dropped from now).
  Token Start(Work work);
  // Cancels the current run: sets its flag and drops its reports from now.
  // Answers whether there was one.
  bool Cancel();
  // Whether a run is current: started, not yet ended, not cancelled.
  bool Running() const { return current_ != 0; }
  Token CurrentToken() const { return current_; }
  // Waits until every worker, cancelled ones too, has ended, turning the
  // event loop meanwhile so that a worker's question can still be answered.
  void WaitForRuns();
  // Workers not yet finished (current or cancelled).
  int LiveWorkers() const;

 signals:
  // The current run's status (GUI thread).
  void StatusChanged(quint64 token, const QString& text, int percent);
  // The current run ended: error holds the message of an exception that
  // ended the work, empty after a normal end (GUI thread).
  void RunEnded(quint64 token, const QString& error);

 private:
  struct Worker;
  void Deliver(Token token, const std::function<void(TWorkerBridge&)>& report);
  void JoinFinished();

  std::shared_ptr<TReporter::Channel> channel_;
  Token current_ = 0;
  Token last_ = 0;
  platform::CancelFlagPtr currentCancel_;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace ui
