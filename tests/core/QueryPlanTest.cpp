// The statements that read or delete the files of the history must find
// their rows through an index: a scan of "HistoryFiles" costs the whole
// history, one row per archived file per run, and grows with every run.
// The planner's choice is read with EXPLAIN QUERY PLAN of each statement as
// it ran (its values in place), so a slow plan shows without timing anything.
// The database has no planner statistics, as the suite's never has, so the
// plans here are those of a database of any size.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/BackupUtilities.h"
#include "core/HistoryRemoval.h"
#include "core/HistoryRows.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace {

using testsupport::At;
using testsupport::TestJobDatabase;

struct Plan {
  std::string sql;
  std::vector<std::string> steps;  // EXPLAIN QUERY PLAN's detail lines
};

std::ostream& operator<<(std::ostream& out, const Plan& plan) {
  out << plan.sql;
  for (const std::string& step : plan.steps) out << "\n    " << step;
  return out;
}

int CollectStatement(unsigned, void* context, void* statement, void*) {
  char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql != nullptr) static_cast<std::vector<std::string>*>(context)->push_back(sql);
  sqlite3_free(sql);
  return 0;
}

std::vector<std::string> PlanSteps(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, explain.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << explain;
    return {};
  }
  std::vector<std::string> steps;
  while (sqlite3_step(raw) == SQLITE_ROW)
    steps.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 3)));
  sqlite3_finalize(raw);
  return steps;
}

class QueryPlanTest : public ::testing::Test {
 protected:
  QueryPlanTest()
      : registry_("HARNET_REGISTRY", (home_ / "registry.reg").string()),
        connection_(db_.ConnectionString()) {
    db_.Exec("INSERT INTO BackupJobs (JobId, JobName) VALUES ('J', 'Job'), ('K', 'Other')");
    // Two runs of one job and one of another over the same folder.
    const char* const runs[][3] = {{"H1", "J", "2026-01-01 10:00:00"},
                                   {"H2", "J", "2026-01-02 10:00:00"},
                                   {"H3", "K", "2026-01-03 10:00:00"}};
    for (const auto& run : runs) {
      db_.Exec(std::string("INSERT INTO History (HistoryId, JobId, RunDate, ArchiveFile, LogFile) "
                           "VALUES ('") +
               run[0] + "', '" + run[1] + "', '" + run[2] + "', '/b/" + run[0] + ".vmq', '')");
      for (const char* name : {"report.txt", "Report.doc", "notes.txt"}) {
        db_.Exec(std::string("INSERT INTO HistoryFiles VALUES ('") + run[0] + "', 'F', 10, '" +
                 run[2] + "', '/d/', '" + name + "')");
      }
    }
  }

  // The plans of the statements on "HistoryFiles" that action runs.
  std::vector<Plan> PlansOf(const std::function<void()>& action) {
    std::vector<std::string> statements;
    sqlite3* db = connection_.Handle();
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CollectStatement, &statements);
    action();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    std::vector<Plan> plans;
    for (const std::string& sql : statements) {
      if (sql.find("HistoryFiles") == std::string::npos) continue;
      plans.push_back({sql, PlanSteps(db, sql)});
    }
    return plans;
  }

  // Deletes the runs of job J as the console does, their archives with them.
  void RemoveRuns(const std::vector<std::string>& ids) {
    std::vector<core::THistoryRow> histories;
    for (const std::string& id : ids)
      histories.push_back({id, "J", 0, "/b/" + id + ".vmq", "Success", "", ""});
    core::THistoryRemoval(connection_).DeleteRows(histories, true);
  }

  // Every statement of action on "HistoryFiles" searches it through search
  // (an index and its terms, as the plan names them), and none reads it
  // whole.
  void ExpectSearchesThrough(const std::string& search, const std::function<void()>& action) {
    const std::vector<Plan> plans = PlansOf(action);
    ASSERT_FALSE(plans.empty()) << "no statement on HistoryFiles ran";
    for (const Plan& plan : plans) {
      const auto& steps = plan.steps;
      EXPECT_TRUE(std::none_of(steps.begin(), steps.end(), [](const std::string& step) {
        return step.starts_with("SCAN HistoryFiles");
      })) << plan;
      EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const std::string& step) {
        return step.starts_with("SEARCH HistoryFiles USING") && step.ends_with("INDEX " + search);
      })) << plan;
    }
  }

  testsupport::TempDir home_;
  testsupport::ScopedEnv registry_;
  TestJobDatabase db_;
  platform::Connection connection_;
};

TEST_F(QueryPlanTest, TheFilesOfOneRunAreFoundByItsId) {
  const struct {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"the rows of a run", [&] { core::SelectHistoryFiles(connection_, "H1"); }},
      {"the files an older run holds",
       [&] { core::AllHistoryFiles(connection_, "H1", [](const std::string&) { return true; }); }},
      {"deleting a run's rows", [&] { RemoveRuns({"H1"}); }},
      {"deleting a run's file rows", [&] { core::DeleteHistoryFileRows(connection_, "H2"); }},
      {"deleting a job's runs",
       [&] {
         RemoveRuns({"H1", "H2"});
       }},
      {"removing an old run", [&] { core::RemoveHistory("H3", connection_, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSearchesThrough("IxHistoryId (HistoryId=?)", c.action);
  }
}

TEST_F(QueryPlanTest, TheNewestStateOfAFileIsReadFromItsOwnEntriesNewestFirst) {
  const struct {
    const char* what;
    std::function<void()> action;
  } cases[] = {
      {"the incremental test",
       [&] {
         core::TLastBackupLookup lookup(connection_, "J");
         double size = 0;
         platform::TDateTime date = 0;
         EXPECT_TRUE(lookup.Find("/d/report.txt", size, date));
         EXPECT_FALSE(lookup.Find("/d/missing.txt", size, date));
       }},
      {"one file's last backup",
       [&] {
         double size = 0;
         platform::TDateTime date = 0;
         core::GetLastBackupInfo("/d/notes.txt", "J", size, nullptr, connection_, date);
       }},
      {"the versions of a file",
       [&] { core::SelectFileVersions(connection_, "/d/", "notes.txt"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSearchesThrough("IxFileName (FileName=? AND Folder=?)", c.action);
    // The index gives the entries in date order: nothing is sorted.
    for (const Plan& plan : PlansOf(c.action)) {
      for (const std::string& step : plan.steps)
        EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << plan;
    }
  }
}

TEST_F(QueryPlanTest, ANamePatternWithALiteralStartSearchesARangeOfNames) {
  for (const char* pattern : {"report.txt", "REP%", "r_port%", "no%such", "a\\b%"}) {
    SCOPED_TRACE(pattern);
    ExpectSearchesThrough("IxFileName (FileName>? AND FileName<?)",
                          [&] { core::SelectFilesLike(connection_, pattern); });
  }
}

// The search keeps the meaning of LIKE with "%" as its only wildcard: ASCII
// letters match in either case, every other character ("_" and the backslash
// too, and bytes that are not UTF-8) only as it stands. The rows found through
// the index are those a reading of the whole table finds.
TEST_F(QueryPlanTest, ANameSearchFindsWhatAWholeTableReadFinds) {
  const std::vector<std::string> names = {"report.txt",
                                          "REPORT.TXT",
                                          "Report.txt",
                                          "rEpOrt.doc",
                                          "report",
                                          "reports.txt",
                                          "rapport.txt",
                                          "re_port.txt",
                                          "50%.txt",
                                          "50x.txt",
                                          "été.txt",
                                          "Été.txt",
                                          "ÉTÉ.TXT",
                                          "\xe9t\xe9.txt",
                                          "\xc9t\xc9.txt",
                                          "a\xff.txt",
                                          "_x",
                                          "%x",
                                          "[re]port.txt",
                                          "zreport.txt",
                                          "\xb0"
                                          "C.txt",
                                          "\xe6\x97x.txt",
                                          "\xef\xbf\xbd.txt",
                                          "u_x.txt",
                                          "uAx.txt",
                                          "a\\b.txt",
                                          "a\\\\b.txt"};
  db_.Exec("DELETE FROM HistoryFiles");
  for (const std::string& name : names) {
    core::InsertRunRecords(
        connection_, core::THistoryRow{"R-" + name, "J", 0, "/b/R.vmq", "", "", ""},
        std::vector<core::THistoryFileRow>{{"", "F", 1, At(2026, 1, 1, 0, 0, 0), "/d/", name}},
        std::nullopt, nullptr);
  }
  const std::vector<std::string> patterns = {
      "report.txt",    "REPORT%", "rep_rt%", "re\\_port%", "r%t.txt", "50%",   "50\\%%", "été%",
      "ÉTÉ%",          "Ét%",     "\xe9t%",  "\xc9%",      "a\xff%",  "_x",    "%x",     "[re]%",
      "report",        "z%",      "%",       "reportx%",   "Z",       "°C%",   "Ɨx%",    "\xb0%",
      "\xef\xbf\xbd%", "_C%",     "u_x.txt", "U_%",        "a\\b%",   "a\\\\%"};
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    std::multiset<std::string> found;
    for (const core::TFoundFile& file : core::SelectFilesLike(connection_, pattern))
      found.insert(file.File);
    std::string literal;  // the pattern with "_" and the escape taken as they stand
    for (const char c : pattern) {
      if (c == '_' || c == '\\') literal += '\\';
      literal += c;
    }
    std::multiset<std::string> scanned;
    for (const auto& row : db_.Rows("SELECT Folder || FileName FROM HistoryFiles NOT INDEXED "
                                    "WHERE FileName LIKE '" +
                                    literal + "' ESCAPE '\\'"))
      scanned.insert(row[0]);
    EXPECT_EQ(found, scanned);
  }
}

}  // namespace
