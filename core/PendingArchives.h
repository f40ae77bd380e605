#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/LogObject.h"
#include "core/RunTurns.h"
#include "platform/Database.h"
#include "platform/TemporaryFiles.h"

namespace core {

// An archive and the History rows that name it cannot change in one step.
// While they change, the archive therefore stands under its pending name in
// its own folder, ".harnet-" + its name + ".part", held (flock) by the run
// that put it there:
// - a new archive waits there until the records of its run are in the
//   database, and takes its name only then;
// - an archive whose history is being removed waits there until the rows
//   are gone, and is deleted only then;
// - the successor of a reused archive (one name that every run of its job
//   updates) waits as ".harnet-" + its name + "." + the id of the run that
//   wrote it + ".part" until that run is recorded, and replaces the archive
//   only then.
// A run killed in between leaves a pending archive that nothing holds. The
// records then decide what it is: an archive that a History row names (and
// that is missing under its own name) is put back in its place; one that no
// row names was never recorded, or its history is gone, and is deleted
// (when this database noted it, see below). A reused archive's successor
// whose run has its History row, and that row names that archive in that
// folder, replaces the archive; one whose run has none is deleted (the
// same way).
//
// A folder may be shared: the runs of another job database may write into
// it too, under the same base names, and the records of one database say
// nothing of the other's runs. So a job database notes each pending archive
// that its own runs and removals put in a folder (core/PendingArchiveNotes.h)
// by what the file is, not by its name, which another database's run may
// take meanwhile: a run notes its archive once it is complete and before it
// takes any name (killed before, it leaves no file: an unnamed one vanishes,
// a temporary name is swept), and the note goes with its records, in their
// transaction; a removal notes the archive it sets aside inside the
// transaction that removes the rows, and the note goes once the archive is
// deleted. A pending archive that no History row of the settling database
// names is deleted only when a note of that database names that very file,
// wherever it lies now (a folder may have been renamed since). Any other
// stays as it stands, and the log names it: a run of another job database
// may have left it (that database's next run in the folder settles it), or
// an earlier version of the suite, whose notes say only a name.
//
// A number is a run's own only while it holds the pending name and nothing
// stands under the archive's own name: the name is looked at once the
// archive holds its pending name, before the records that name it are
// written (TPendingArchive::MoveTo). No run of the suite gives an archive
// its own name without holding its pending name first.

// The pending name of an archive (a full path), in the same folder.
std::string PendingArchiveName(const std::string& archive);
// The pending name of the successor of a reused archive that the run
// historyId writes.
std::string PendingArchiveName(const std::string& archive, std::string_view historyId);
// Whether a name (without its folder) is the pending name of an archive.
bool IsPendingArchiveName(std::string_view leaf);
// The archive's name (without its folder) in a pending name.
std::string_view ArchiveOfPendingName(std::string_view leaf);
// The id of the run in a successor's pending name; empty in any other.
std::string_view RunOfPendingName(std::string_view leaf);

// One archive standing under its pending name, held. What happens to it when
// the object goes without having been told: a new archive is deleted, an
// archive set aside goes back to its name.
class TPendingArchive {
 public:
  // A new archive that stands under PendingArchiveName(archive), held by hold.
  TPendingArchive(std::string archive, platform::TFileHandle hold);
  // An archive's successor that stands under the pending name pending (in
  // the archive's folder), held by hold.
  TPendingArchive(std::string archive, std::string pending, platform::TFileHandle hold);
  // Sets an existing archive aside under its pending name, or holds it there
  // when it waits there already; nothing when it cannot be (it is held by a
  // run, or the pending name is taken).
  static std::optional<TPendingArchive> SetAside(const std::string& archive);
  ~TPendingArchive();
  TPendingArchive(TPendingArchive&& other) noexcept;
  TPendingArchive& operator=(TPendingArchive&&) = delete;
  TPendingArchive(const TPendingArchive&) = delete;
  TPendingArchive& operator=(const TPendingArchive&) = delete;

  const std::string& Archive() const { return archive_; }
  const std::string& PendingName() const { return pending_; }

  // Gives the archive a name in its folder (normally Archive()) unless
  // something stands there; false then, and it stays pending. Raises
  // platform::EInOutError when the name cannot be given otherwise.
  bool InstallAs(const std::string& archive);
  // Puts it in the place of Archive(), over what stands there. Raises
  // platform::EInOutError when it cannot; it stays pending then.
  void Replace();
  // Deletes it; false when that fails.
  bool Remove();
  // What the file is (FileIdentity); nothing when that cannot be read.
  std::optional<std::string> Identity() const;
  // Moves a new archive to the pending name of archive (in the same
  // folder), held all the while, unless something stands there: false
  // then, and it stays where it was. Raises platform::EInOutError when it
  // cannot be moved otherwise.
  bool MoveTo(const std::string& archive);
  // Leaves it pending, for the next run to settle.
  void Keep() { settled_ = true; }

 private:
  enum class TOnDrop { Remove, Restore };
  TPendingArchive(std::string archive, platform::TFileHandle hold, TOnDrop onDrop);

  std::string archive_;
  std::string pending_;
  platform::TFileHandle hold_;
  TOnDrop onDrop_;
  bool settled_ = false;
};

// Why the newest recorded successor of a reused archive (by its full path)
// still waits, for each archive that has one.
using TSettleFailures = std::map<std::string, std::string>;

// Settles the pending archives that killed runs left in folder (ending with
// "/"), as described above; a pending archive that a live run holds, or
// whose fate the database cannot tell now, stays, and so do the successors
// of a reused archive while another run has that archive's turn
// (core/RunTurns.h). Of the successors of one reused archive whose runs
// were recorded, only the newest run's replaces it, and the others go: a
// run builds on the update before it. A pending name whose id belongs to a
// run that names another archive is no successor: it stays. Logs what it
// did, and as a warning each recorded successor that cannot take its
// place; never raises.
void SettlePendingArchives(const std::string& folder, platform::Connection& connection,
                           TLogObject* log);
// The same by a run that has the archive turn turn, which must not build on
// a reused archive while a recorded successor of it waits: the recorded
// successors that cannot take their places are answered, not logged.
TSettleFailures SettlePendingArchives(const std::string& folder, platform::Connection& connection,
                                      TLogObject* log, const TRunTurn& turn);

// Which notes of a job that name no file go: those whose folder stands
// without their file, or, once the job goes, those whose folder is gone too
// (its file may lie in the folder under a new name, where the job's next
// run would find it).
enum class TStrayNotes { InStandingFolders, All };
// Forgets the job's notes that name no file: a run killed before its
// archive took a name, or a settling killed after it deleted one, left
// them. Such a note acts on no file; it goes before the job's runs settle
// anything. Only while the job's turn is held (core/RunTurns.h), so that no
// run of the job is under way. Never raises: a note left behind acts on no
// file.
void ForgetStrayPendingArchiveNotes(std::string_view jobId, platform::Connection& connection,
                                    TStrayNotes which);

// Readies the archive that a History row names for whatever opens it (a
// restore, a repair). A run killed after its records were written and
// before its archive took its name (or replaced the reused one) leaves the
// archive pending until the next run in that folder; found so, the pending
// archives of the folder are
// settled first as above, by the job database of connectionString, so that
// the archive is found under its name. Does nothing otherwise; never raises.
void SettleArchiveBeforeUse(const std::string& archive, const std::string& connectionString,
                            TLogObject* log);
// The same by the job database that the settings name (StoredConnectionString).
void SettleArchiveBeforeUse(const std::string& archive, TLogObject* log);

}  // namespace core
