/*
 * Checks that the database layer the jobs need is present, and says what to download when it is
 * not. CheckDataAccess runs three probes in order: installed, a version at least the minimum, and
 * the job database's provider among the listed ones. It stops at the first that fails, logging an
 * error line and, unless silent, showing a box that names the download page. The page address
 * comes from the registry or a default. The ADO-named functions answer from the platform's SQLite
 * checks.
 */
#include "core/DataAccess.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/TextUtils.h"
#include "platform/UiHook.h"

namespace core {

namespace {

using platform::SameTextAscii;

// The failing test's two paragraphs go either side of the download line, separated by blank lines.
std::string Message(const std::string& first, const std::string& last) {
  return first + "\n\n" +
         "An installation for these objects is available on the Ostrel Harnet download page at " +
         DownloadPageAddress() + "\n\n" + last;
}

// Refuse always returns false, so a caller can return its result directly. A null errorLine logs
// nothing, and a box that cannot be shown is ignored instead of raising.
bool Refuse(bool silent, TLogObject* log, const char* errorLine, const std::string& text) {
  if (errorLine) WriteToLog(kLogError, errorLine, log);
  if (!silent) {
    try {
      platform::Ui().MessageBox(text, "Ostrel Harnet",
                                platform::MB_OK | platform::MB_ICONINFORMATION);
    } catch (...) {
    }
  }
  return false;
}

}  // namespace

// The address comes from "Download Page" under kRegRootKey in LocalMachine. A missing key or
// value, an empty value or any exception gives kDefaultDownloadPage.
std::string DownloadPageAddress() {
  try {
    platform::Registry registry(platform::RootKey::LocalMachine);
    if (registry.KeyExists(kRegRootKey) && registry.OpenKey(kRegRootKey, false) &&
        registry.ValueExists("Download Page")) {
      std::string address = registry.ReadString("Download Page");
      if (!address.empty()) return address;
    }
  } catch (...) {
  }
  return kDefaultDownloadPage;
}

std::string JobDatabaseProvider() {
  return platform::ConnectionStringProvider(BuildConnectionString(""));
}

// Any exception from the check counts as not installed.
bool IsADOInstalled() {
  try {
    return platform::SqliteWorks();
  } catch (...) {
    return false;
  }
}

double GetADOVersion() {
  if (!IsADOInstalled()) throw platform::Exception("ADO not installed");
  return platform::SqliteVersionNumber();
}

double MinimumADOVersion() {
  return platform::kMinimumSqliteVersion;
}

void GetProviderList(std::vector<std::string>& list) {
  if (!IsADOInstalled()) throw platform::Exception("ADO not installed");
  list = platform::ProviderList();
}

bool CheckDataAccess(bool silent, TLogObject* log) {
  return CheckDataAccess(silent, log, DataAccessProbes{});
}

bool CheckDataAccess(bool silent, TLogObject* log, const DataAccessProbes& probes) {
  struct Test {
    const char* trace;
    const char* passedTrace;
    const char* errorLine;
    bool logsWhenRaised;  // an error inside the provider test shows the box but logs nothing
    const char* firstParagraph;
    const char* lastParagraph;
    std::function<bool()> passes;
  };
  // The order matters: the version and provider probes run only once the installed probe has
  // passed.
  const Test tests[] = {
      {"Trace: Determining if the Microsoft data objects are installed....",
       "Trace: Data objects are ok", "Error: The required Microsoft data objects are not installed",
       true, "The required Microsoft data access objects are not installed on this computer.",
       "The required download is Data Objects", [&] { return probes.isInstalled(); }},
      {"Trace: Checking the Microsoft data objects version....",
       "Trace: The data object version is ok",
       "Error: The Microsoft data objects version is too old", true,
       "The required Microsoft data access objects are an older version than required.",
       "The required download is Data Objects",
       [&] { return probes.version() >= MinimumADOVersion(); }},
      {"Trace: Checking the data providers....", "Trace: The data providers are ok",
       "Error: The necessary data providers are not installed", false,
       "The required Microsoft data providers objects are not installed on this computer.",
       "The required download is Data Providers",
       [&] {
         std::vector<std::string> providers;
         probes.providers(providers);
         const std::string wanted = JobDatabaseProvider();
         return std::any_of(providers.begin(), providers.end(), [&](const std::string& provider) {
           return SameTextAscii(provider, wanted);
         });
       }},
  };
  for (const Test& test : tests) {
    WriteToLog(kLogTrace, test.trace, log);
    bool passed = false;
    bool raised = false;
    try {
      passed = test.passes();
    } catch (...) {
      raised = true;
    }
    if (!passed) {
      // A probe that raises counts as failed. Only the provider test, whose logsWhenRaised is
      // false, then skips its error line, so the box appears with nothing logged.
      const char* errorLine = raised && !test.logsWhenRaised ? nullptr : test.errorLine;
      return Refuse(silent, log, errorLine, Message(test.firstParagraph, test.lastParagraph));
    }
    // The passed trace is written only after the probe has passed.
    WriteToLog(kLogTrace, test.passedTrace, log);
  }
  return true;
}

}  // namespace core
