#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zip {
class TZarvo;
}

namespace core {

class TLogObject;

// Sets every property of the writer that a backup run relies on: each file
// stored under its full path (leading "/" kept), deflated at level 6,
// replacing an entry of the same name when the archive already exists, and
// encrypted with password when it is not empty. The temporary files of an
// updated archive live in the archive's own folder, so that the finished
// archive replaces the old one by a rename. Raises only what the writer's
// setters raise.
void PrepareZipForBackup(zip::TZarvo& zip, const std::string& zipName, const std::string& password);

// The part of that which decides how each file is packed (level 6, the
// password): set before the files are chosen, it lets the writer's workers
// begin on them as they are found.
void PrepareZipPacking(zip::TZarvo& zip, const std::string& password);

// Brings back the one file stored under fileName (its full path when it was
// backed up, matched exactly: case counts and "*" or "?" are plain
// characters) from archiveFile into destDir, through the caller's writer.
// An existing file is replaced only with overwrite, and only by an entry
// that passed its CRC check. An archive that a killed run left pending is
// first put in place when the records name it (SettleArchiveBeforeUse).
// Logs through log when there is one; raises a platform::Exception with a
// short message on any failure, followed for a failed extraction by its
// cause ("Restoring file caused an error: ...").
void RestoreFileFromArchive(const std::string& password, const std::string& fileName,
                            const std::string& destDir, TLogObject* log, zip::TZarvo& zip,
                            const std::string& archiveFile, bool overwrite, bool recreateDirs);

// One entry of an archive as a list of its entries showed it: its folder
// and name, and where its local header stands. An archive may hold two
// entries of one name; the place tells them apart.
struct TArchiveEntryPlace {
  std::string fullName;
  int diskNumber = 0;       // counted from 0
  std::int64_t offset = 0;  // of the local header on that disk
};

// As RestoreFileFromArchive, for the one entry at that place. When the
// archive changed since the place was taken, the entry of that name is
// restored only when no other entry shares the name.
void RestoreEntryFromArchive(const std::string& password, const TArchiveEntryPlace& entry,
                             const std::string& destDir, TLogObject* log, zip::TZarvo& zip,
                             const std::string& archiveFile, bool overwrite, bool recreateDirs);

// What a repair lost.
struct TRepairOutcome {
  int leftOut = 0;                   // damaged entries left out, each named in the log
  bool endMissing = false;           // cut short: what stood after the cut is gone without a trace
  std::vector<std::string> entries;  // folder and name of each entry of the repaired archive
};

// Repairs archiveFile in place with a writer of its own: the archive is
// rebuilt from its local headers when its directory is gone (as after a
// cancelled run), damaged entries are left out, and the rebuilt archive
// replaces the damaged one only once it is complete. A pending archive is
// first put in place as for a restore. Each entry left out gets a warning
// line with its name and why, and a missing end one of its own, also when
// the repair then fails; a failed repair that left the file as it was (as
// when no entry is sound) names those entries as damaged, not as left out,
// and says that the file was left unchanged. Raises "File not found", or
// "Unknown error" followed by the cause, which the log gives too.
TRepairOutcome RepairBackupFile(const std::string& archiveFile, TLogObject* log);

}  // namespace core
