#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/HistoryRows.h"
#include "core/JobInfo.h"
#include "core/LogObject.h"
#include "core/PendingArchives.h"
#include "core/RunTurns.h"
#include "core/Settings.h"
#include "platform/Cancellation.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"

namespace zip {
class TZarvo;
class TUnzarvo;
}  // namespace zip

namespace core {

// One file chosen for a run: the selection sets the id and the full path, the
// archive step the date and the size (in bytes) just before compression.
struct recFileParam {
  std::string FileId;
  std::string FileName;
  platform::TDateTime Date = 0;
  double Size = 0;
};
using TFiles = std::vector<recFileParam>;

// Raised where a run looks at its cancel flag and finds it set while the run
// can still stop; it unwinds the run without writing rows.
class ERunCancelled : public platform::Exception {
 public:
  ERunCancelled() : platform::Exception("The backup was cancelled") {}
};

// The status texts of a run that waits for its turn (core/RunTurns.h): for
// another run of its job, or for another run that writes an archive of
// the same name.
inline constexpr char kWaitingForJobStatus[] = "Waiting for another run of this job to end....";
inline constexpr char kWaitingForArchiveStatus[] =
    "Waiting for another run of the same archive....";
bool IsWaitingStatus(const std::string& text);

// A worker thread that receives the status of a backup run. The console's and
// the scheduler's worker threads derive from it and supply Execute, which
// constructs TBackup on the worker thread.
//
// Threads are made idle and started with Start. Unless FreeOnTerminate is set,
// the owner calls WaitFor before destroying the object (a descendant whose
// members Execute uses must make sure of that in its own destructor). With
// FreeOnTerminate the object must have been made with new; it deletes itself
// on its own thread once Execute and DoTerminate are over.
class TBackupThreadAncestor {
 public:
  TBackupThreadAncestor();
  virtual ~TBackupThreadAncestor();
  TBackupThreadAncestor(const TBackupThreadAncestor&) = delete;
  TBackupThreadAncestor& operator=(const TBackupThreadAncestor&) = delete;

  // Runs Execute on a new thread. A second call does nothing.
  void Start();
  // Blocks until Execute and DoTerminate are over; does nothing when the
  // thread never started. Not for FreeOnTerminate threads.
  void WaitFor();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  // Asks the run on this thread to stop: the engine looks at the flag at each
  // status report and at the zip engine's pump points. Nothing is killed.
  void Terminate() { cancel_->Cancel(); }
  bool Terminated() const { return cancel_->IsCancelled(); }
  const platform::CancelFlagPtr& CancelFlag() const { return cancel_; }

  // The message of an exception that left Execute, empty when none did.
  std::string FatalError() const;

  // Status of a run, called on the thread that constructs TBackup. Text "Null"
  // means that only the percentage is new; every real text comes with 0.
  // Overrides that touch windows hand the values to the user-interface thread.
  virtual void UpdateStatus(const std::string& text, int percent);

  // Called on the thread by DoTerminate once Execute is over.
  std::function<void()> OnTerminate;
  bool FreeOnTerminate = false;

 protected:
  // The thread body.
  virtual void Execute() = 0;
  // Runs on the thread after Execute (also after it raised); calls OnTerminate.
  virtual void DoTerminate();

 private:
  void Run();

  std::thread thread_;
  platform::CancelFlagPtr cancel_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::string fatalError_;
};

// Who started a run. A run by hand runs whatever the job's schedule says. A
// scheduled run was started because the job was due when the scheduler
// looked, which may have been before another run of the job (one by hand,
// say) moved its next run on: once it has its turn it asks again, and runs
// only while the job is still there, active and due.
enum class TRunKind { ByHand, Scheduled };

// The status text of a scheduled run whose job is no longer due.
inline constexpr char kNoLongerDueStatus[] = "The job is no longer due. The backup will not run";

// The backup engine. Constructing it runs one job from start to end on the
// calling thread and returns when the run is over; the expected failures of a
// run are handled inside and never leave the constructor. Status goes to
// thread (which may be null), and the run stops at once, writing nothing
// more, when the thread's cancel flag is seen set before its archive is
// complete (or, for a run that makes none, before its records are written).
// A cancel that comes later stops nothing: the archive is there, and the run
// is recorded as it ended.
//
// A scheduled run whose job is no longer due ends once it has its turn,
// without rows and without a log: its log file is deleted, so that the log
// folder does not fill with the logs of runs that did not happen.
class TBackup {
 public:
  // writerWorkers is the number of threads the zip writer compresses on: 0
  // (what the suite runs with) one per core, 1 the single-thread writer.
  TBackup(const std::string& jobId, TBackupThreadAncestor* thread, int writerWorkers = 0);
  TBackup(const std::string& jobId, TBackupThreadAncestor* thread, TRunKind kind,
          int writerWorkers = 0);
  ~TBackup();
  TBackup(const TBackup&) = delete;
  TBackup& operator=(const TBackup&) = delete;

  // The outcome, for callers that show it: the status text written to the
  // history ("Incomplete" when the run wrote no rows), the archive's full
  // path or "None", and whether the run was cancelled.
  const std::string& Status() const { return status_; }
  const std::string& ArchiveFile() const { return FArchiveFile; }
  bool Cancelled() const { return cancelled_; }
  // Whether the run's History row was written.
  bool Recorded() const { return recordsWritten_; }
  // Whether the run wrote its archive whole, recorded it, and the archive
  // stands under the name its history gives.
  bool Archived() const { return archiveComplete_ && recordsWritten_ && !archiveNotInPlace_; }
  // Whether the run was scheduled and its job found no longer due.
  bool NoLongerDue() const { return noLongerDue_; }

 private:
  void RunJob(const std::string& jobId);
  // Steps from connecting to updating the job row; returns early when the
  // connection or the job row fails.
  void RunSteps(const std::string& jobId, TLogObject* log, platform::Connection& connection);
  void CheckDestinationAndArchive(TLogObject* log, platform::Connection& connection);
  void CreateArchive(const recJobInfo& jobInfo, const std::string& historyId, TLogObject* log,
                     platform::Connection& connection);
  void DeleteOldArchives(const std::string& skipHistoryId, const recJobInfo& jobInfo,
                         TLogObject* log, platform::Connection& connection);
  // Writes the run's History row, its file rows and the job's update in one
  // transaction; a failure makes the run's status an error.
  void RecordRun(const std::string& jobId, TLogObject* log, platform::Connection& connection);
  // A recorded run whose archive is not in place has not succeeded: its
  // status counts that error, in its history and in its job when no later
  // run of the job was recorded since (lastRun: the run's date).
  void RecordArchiveNotInPlace(const std::string& jobId, platform::TDateTime lastRun,
                               TLogObject* log, platform::Connection& connection);
  void DeleteOldArchivesAfterRun(TLogObject* log, platform::Connection& connection);
  // Settles the pending archives and removes the temporary files that
  // killed runs left in the destination folder. Answers why a recorded
  // update of the job's reused archive reused (empty: it has none) still
  // waits, when one does: the run must not build on the archive then.
  std::optional<std::string> TidyDestination(const std::string& folder, const std::string& reused,
                                             TLogObject* log, platform::Connection& connection);
  // Lets the writer place the new archive under its pending name, taking
  // the next free number when another run was quicker.
  void ClaimNewArchive(const recJobInfo& jobInfo, TLogObject* log,
                       platform::Connection& connection);
  // Notes in the job database the complete archive (the open file archive)
  // that this run is to put under the pending name pending. Raises, with
  // the error counted and logged, when it cannot.
  void NoteArchive(const std::string& pending, int archive, TLogObject* log,
                   platform::Connection& connection);
  // Makes sure that nothing stands under the name of the new archive, which
  // holds its pending name, before its records name it: moves it on to the
  // next free number while something does. A failure is counted and logged,
  // and the archive goes.
  void ClaimArchiveNumber(TLogObject* log, platform::Connection& connection);
  // The note of the pending name from now names the same file under to.
  void RenoteArchive(const std::string& from, const std::string& to,
                     platform::Connection& connection);
  // A pending archive of this run that could not be deleted keeps its
  // note, so that the next run of the database in its folder deletes it.
  void KeepNoteIfStanding(const std::string& pending);
  // Forgets the notes of a run that ends unrecorded.
  void ForgetNotes(platform::Connection& connection);
  // Whether a scheduled run's job is still there, active and due; a run by
  // hand goes on regardless. Raises when the database cannot tell.
  bool StillDue(const std::string& jobId, platform::Connection& connection) const;
  // Waits until no other run of the job is at work.
  void TakeJobTurn(const std::string& jobId, TLogObject* log, platform::Connection& connection);
  // Waits until no other run writes an archive of the job's name (a reused
  // one, or one numbered after the same base name in the same folder).
  void TakeArchiveTurn(const recJobInfo& jobInfo, TLogObject* log,
                       platform::Connection& connection);
  // Waits for a turn; meanwhile the log (once trace) and the status (status)
  // say so, and a cancel ends the wait.
  TRunTurn WaitForTurn(const std::string& database, TRunTurn::TOf of, const std::string& name,
                       const std::string& trace, const std::string& status, TLogObject* log);
  // Says why a turn is had without a lock.
  void SayUnlocked(const TRunTurn& turn, const std::string& whose, TLogObject* log);
  // Lets the writer place the reused archive's successor under its pending
  // name, to replace the archive once the run is recorded.
  void ClaimSuccessor();
  // Whether the reused archive stands as it stood before this run wrote.
  bool ReusedArchiveStands() const;
  // Gives the recorded run's new archive its name; false when it has to
  // wait for the next run, or its history does not name it.
  bool InstallNewArchive(TLogObject* log, platform::Connection& connection);
  // Leaves the recorded run's new archive under its pending name, for the
  // next run of the folder to put in place, and says why.
  void KeepNewArchivePending(const std::string& reason, TLogObject* log);
  // Deletes a new archive whose run was not recorded.
  void DiscardNewArchive(TLogObject* log);
  // Raises ERunCancelled when a cancel was asked before the run's archive
  // was complete and its records written.
  void ThrowIfCancelled() const;
  void ZipTotalPercentDone(zip::TUnzarvo& sender, int percent);
  void UpdateStatus(const std::string& text, int percent);
  bool CancelRequested() const;
  // The status of a run that counted errors or warnings.
  std::string RunStatus() const;

  // The file selection (TBackupSelection.cpp): the job's single files first,
  // then the contents of its folders, appended to FFiles; failures count in
  // FErrors.
  void LoadJobFiles(const std::string& jobId, bool incremental, TLogObject* log,
                    platform::Connection& connection);
  void LoadJobFolders(const std::string& jobId, bool incremental, TLogObject* log,
                      platform::Connection& connection);

  std::unique_ptr<zip::TZarvo> FZip;
  TBackupThreadAncestor* FThread;
  TFiles FFiles;
  int FWarnings = 0;
  int FErrors = 0;
  std::string FHistoryId;
  std::string FArchiveFile = "None";
  recRegInfo FRegInfo;
  recJobInfo FJobInfo;

  TRunKind kind_ = TRunKind::ByHand;
  // A scheduled run found its job no longer due: it ran nothing.
  bool noLongerDue_ = false;
  std::string status_ = "Incomplete";
  bool cancelled_ = false;
  // The rows of the files archived, written with the History row.
  std::vector<THistoryFileRow> historyFiles_;
  // The run's new archive, under its pending name until the run is recorded.
  std::optional<TPendingArchive> newArchive_;
  // newArchive_ is the successor of a reused archive.
  bool successor_ = false;
  // The pending names that this run noted in the job database and that its
  // records or its end have not yet taken the notes of.
  std::vector<std::string> noted_;
  // What the run's complete archive is (FileIdentity), once noted.
  std::string identity_;
  // The turn of the job's runs, held from before the job is read until the
  // run's maintenance is over.
  std::optional<TRunTurn> jobTurn_;
  // The turn of the archive's runs, held from before the destination is
  // settled and the archive named until the archive is in place.
  std::optional<TRunTurn> turn_;
  // What identified the reused archive before the run wrote (size,
  // modification time, inode); unset when there was none.
  std::optional<std::string> reusedBefore_;
  // What the status says once the run is recorded.
  std::string completion_;
  // Older archives are to be deleted once this run is recorded.
  bool deleteAfterRecorded_ = false;
  // Once the run is recorded a cancel no longer undoes it.
  bool recordsWritten_ = false;
  // Once the archive is complete a cancel no longer stops the run: stopping
  // then would leave a whole archive that no history names.
  bool archiveComplete_ = false;
  // The recorded archive could not take its name: it waits for a later run.
  bool archiveNotInPlace_ = false;
  int lastPercent_ = 0;  // the percentage last reported
  // The text last reported, besides a wait for a turn.
  std::string statusText_;
  // The job passed what a ZIP archive holds: it failed as a whole.
  bool limitExceeded_ = false;
  // No file of the run is read before this: the writer's workers read files
  // ahead while the selection still runs.
  platform::TDateTime readsFrom_ = 0;
};

}  // namespace core
