#include "core/SchemaUpgrade.h"

#include <array>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/TextUtils.h"

namespace core {

namespace {

struct Action {
  const char* code;
  const char* sql;
};

// What a step adds: a column the statements need, an index that only makes
// them faster, or a table that only what writes to the database uses.
enum class Adds { Column, Index, Table };

// One step: when table lacks column (or, for a step with its own check, when
// that check fails), its actions run in one transaction.
struct Step {
  const char* checkCode;
  const char* table;
  const char* column;
  std::array<Action, 3> actions;  // unused places have a null code
  bool (*check)(platform::Connection& connection) = nullptr;
  Adds adds = Adds::Column;
};

bool HasHistoryIdIndex(platform::Connection& connection) {
  return connection.IndexExists("IxHistoryId");
}

// Whether IxFileName is the index the searches by name need: names in any
// letter case, then each name's folders, then its dates.
bool HasNameIndexByCaseFolderAndDate(platform::Connection& connection) {
  platform::Query query(connection,
                        "SELECT name, coll FROM pragma_index_xinfo('IxFileName') WHERE key <> 0 "
                        "ORDER BY seqno");
  std::vector<std::pair<std::string, std::string>> keys;
  for (query.Open(); !query.Eof(); query.Next())
    keys.emplace_back(platform::LowerAscii(query.Fields(0).AsString()),
                      platform::LowerAscii(query.Fields(1).AsString()));
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"filename", "nocase"}, {"folder", "binary"}, {"filedate", "binary"}};
  return keys == wanted;
}

bool HasPendingArchivesTable(platform::Connection& connection) {
  platform::Query query(connection,
                        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                        "'PendingArchives' COLLATE NOCASE");
  query.Open();
  return !query.Eof();
}

// Without the table (a database that could not be written made none) there
// is nothing to add to.
bool HasPendingArchiveIdentities(platform::Connection& connection) {
  if (!HasPendingArchivesTable(connection)) return true;
  platform::Query query(connection, "SELECT * FROM PendingArchives LIMIT 0");
  query.Open();
  return query.FindField("FileIdentity") != nullptr;
}

// Yes/No columns hold -1 and 0; scrambled passwords are BLOBs; every other
// text is TEXT, whatever its length in the older schema.
const Step kSteps[] = {
    {"001",
     "BackupJobs",
     "MaintType",
     {{{"002", "ALTER TABLE BackupJobs ADD COLUMN MaintType TEXT"},
       {"003", "UPDATE BackupJobs SET MaintType = 'Manual'"}}}},
    {"004",
     "BackupJobs",
     "MaintFileNme",
     {{{"005", "ALTER TABLE BackupJobs ADD COLUMN MaintFileNme TEXT"}}}},
    {"006",
     "BackupJobs",
     "MaintExecute",
     {{{"007", "ALTER TABLE BackupJobs ADD COLUMN MaintExecute TEXT"},
       {"008", "UPDATE BackupJobs SET MaintExecute = 'After'"}}}},
    {"009",
     "BackupJobs",
     "MaintInterval",
     {{{"010", "ALTER TABLE BackupJobs ADD COLUMN MaintInterval INTEGER"},
       {"011", "UPDATE BackupJobs SET MaintInterval = -1"}}}},
    {"012",
     "BackupJobs",
     "Protected",
     {{{"013", "ALTER TABLE BackupJobs ADD COLUMN Protected INTEGER"},
       {"014", "UPDATE BackupJobs SET Protected = 0"}}}},
    {"015", "BackupJobs", "Pwd", {{{"016", "ALTER TABLE BackupJobs ADD COLUMN Pwd BLOB"}}}},
    {"017",
     "BackupJobs",
     "Enhanced",
     {{{"018", "ALTER TABLE BackupJobs ADD COLUMN Enhanced INTEGER"},
       {"019", "UPDATE BackupJobs SET Enhanced = 0"}}}},
    {"020", "History", "Pwd", {{{"021", "ALTER TABLE History ADD COLUMN Pwd BLOB"}}}},
    {"022",
     "HistoryFiles",
     "Folder",
     {{{"023", "ALTER TABLE HistoryFiles ADD COLUMN Folder TEXT"},
       {"024", "CREATE INDEX IxFolder ON HistoryFiles (Folder)"},
       {"025",
        "UPDATE HistoryFiles SET Folder = JobFiles.Folder FROM JobFiles "
        "WHERE HistoryFiles.FileId = JobFiles.FileId"}}}},
    {"026",
     "HistoryFiles",
     "FileName",
     {{{"027", "ALTER TABLE HistoryFiles ADD COLUMN FileName TEXT"},
       {"028", "CREATE INDEX IxFileName ON HistoryFiles (FileName)"},
       {"029",
        "UPDATE HistoryFiles SET FileName = JobFiles.FileName FROM JobFiles "
        "WHERE HistoryFiles.FileId = JobFiles.FileId"}}}},
    // What the statements on a long history search by. The rows of one run:
    // restore lists, deleting a run, maintenance. Names in any letter case
    // (Find File's LIKE), and within one name its folders and dates: the
    // newest entry of one file (the incremental test) and the versions of
    // one file (the restore wizard) are a short walk down it. NOCASE folds
    // ASCII letters only, as LIKE does, so a pattern with a plain start
    // searches a range of names and finds what a reading of every row finds;
    // an exact name is looked up with a case-blind comparison beside the
    // exact one. One index for all of these keeps small what each run adds
    // and deleting a run takes away.
    {"030",
     nullptr,
     nullptr,
     {{{"031", "CREATE INDEX IxHistoryId ON HistoryFiles (HistoryId)"}}},
     HasHistoryIdIndex,
     Adds::Index},
    {"032",
     nullptr,
     nullptr,
     {{{"033", "DROP INDEX IF EXISTS IxFileName"},
       {"034",
        "CREATE INDEX IxFileName ON HistoryFiles (FileName COLLATE NOCASE, Folder, FileDate)"}}},
     HasNameIndexByCaseFolderAndDate,
     Adds::Index},
    // The pending archives that runs and removals of this database put in
    // folders that other job databases' runs may write into as well: only
    // a pending archive noted here is this database's to delete. Runs and
    // removals, which write anyway, use it; a database that cannot be
    // written does without it.
    {"035",
     nullptr,
     nullptr,
     {{{"036",
        "CREATE TABLE PendingArchives (PendingFile TEXT NOT NULL PRIMARY KEY, JobId TEXT, "
        "HistoryId TEXT)"}}},
     HasPendingArchivesTable,
     Adds::Table},
    // What each noted pending archive and its folder are, so that a note
    // acts only on the very file it noted, whatever name it has by then.
    // Notes of earlier versions have none and never delete a file.
    {"037",
     nullptr,
     nullptr,
     {{{"038", "ALTER TABLE PendingArchives ADD COLUMN FileIdentity TEXT"},
       {"039", "ALTER TABLE PendingArchives ADD COLUMN FolderIdentity TEXT"}}},
     HasPendingArchiveIdentities,
     Adds::Table},
};

bool IsDone(platform::Connection& connection, const Step& step) {
  if (step.check) return step.check(connection);
  // Running the statement, not only preparing it, makes SQLite look at the
  // schema in the file: another program may have upgraded the table since
  // this connection last read it. No row is read.
  platform::Query query(connection, std::string("SELECT * FROM ") + step.table + " LIMIT 0");
  query.Open();
  return query.FindField(step.column) != nullptr;
}

// Runs the step's actions in one transaction, keeping code at the one under
// way.
void RunStep(platform::Connection& connection, const Step& step, std::string& code) {
  platform::Transaction transaction(connection);
  // Two programs may start the upgrade together: the one that waited for
  // the write lock finds the column already added by the other.
  if (IsDone(connection, step)) return;
  for (const Action& action : step.actions) {
    if (!action.code) break;
    code = action.code;
    connection.Execute(action.sql);
  }
  transaction.Commit();
}

}  // namespace

void UpgradeSchema(platform::Connection& connection) {
  std::string code = "001";
  try {
    for (const Step& step : kSteps) {
      code = step.checkCode;
      if (IsDone(connection, step)) continue;
      try {
        RunStep(connection, step, code);
      } catch (const platform::EDatabaseError& error) {
        // An index only adds speed, and the table of pending archives
        // serves only what writes: a database that cannot be written is
        // read without them, and a later upgrade that can write makes
        // them. A column cannot be done without.
        if (step.adds != Adds::Column && platform::CannotWrite(error)) continue;
        throw;
      }
    }
  } catch (const std::exception& error) {
    throw platform::Exception(code + ": " + error.what());
  }
  try {
    RemoveSchedulerLeftovers(platform::ProgramFolder());
  } catch (...) {
    // Without a program folder there is nothing to tidy; the upgrade stands.
  }
}

void UpgradeDatabase(std::string_view connectionString) {
  try {
    platform::Connection connection(connectionString);
    UpgradeSchema(connection);
  } catch (const std::exception& error) {
    throw platform::Exception(std::string("000: ") + error.what());
  }
}

void RemoveSchedulerLeftovers(const std::filesystem::path& programFolder) {
  // Only the older scheduler's own files: "Pendrick" is the name under which
  // the current scheduler is installed and started, so it is never touched.
  std::error_code ignored;
  for (const char* name : {"Pendrick.log", "Sched.tsk"})
    std::filesystem::remove(programFolder / name, ignored);
  std::filesystem::remove(programFolder / "Backup.exe", ignored);
  try {
    platform::Registry registry(platform::RootKey::LocalMachine);
    const char* key = "\\Software\\Ostrel Software\\Sched";
    if (registry.KeyExists(key)) registry.DeleteKey(key);
  } catch (...) {
    // Leftovers are a courtesy; the upgrade has succeeded either way.
  }
}

}  // namespace core
