#include "core/DataAccess.h"

#include <algorithm>
#include <cctype>

#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UiHook.h"

namespace core {

namespace {

bool SameTextAscii(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string Message(const std::string& first, const std::string& last) {
  return first + "\n\n" +
         "An installation for these objects is available on the Ostrel Harnet download page at " +
         DownloadPageAddress() + "\n\n" + last;
}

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
  const std::string textA =
      Message("The required Microsoft data access objects are not installed on this computer.",
              "The required download is Data Objects");
  WriteToLog(kLogTrace, "Trace: Determining if the Microsoft data objects are installed....", log);
  bool installed = false;
  try {
    installed = probes.isInstalled();
  } catch (...) {
  }
  if (!installed)
    return Refuse(silent, log, "Error: The required Microsoft data objects are not installed",
                  textA);
  WriteToLog(kLogTrace, "Trace: Data objects are ok", log);

  const std::string textB =
      Message("The required Microsoft data access objects are an older version than required.",
              "The required download is Data Objects");
  WriteToLog(kLogTrace, "Trace: Checking the Microsoft data objects version....", log);
  bool recent = false;
  try {
    recent = probes.version() >= MinimumADOVersion();
  } catch (...) {
  }
  if (!recent)
    return Refuse(silent, log, "Error: The Microsoft data objects version is too old", textB);
  WriteToLog(kLogTrace, "Trace: The data object version is ok", log);

  const std::string textC =
      Message("The required Microsoft data providers objects are not installed on this computer.",
              "The required download is Data Providers");
  WriteToLog(kLogTrace, "Trace: Checking the data providers....", log);
  std::vector<std::string> providers;
  try {
    probes.providers(providers);
  } catch (...) {
    // A failing enumeration shows the box but logs no error line.
    return Refuse(silent, log, nullptr, textC);
  }
  const std::string wanted = JobDatabaseProvider();
  const bool found =
      std::any_of(providers.begin(), providers.end(),
                  [&](const std::string& provider) { return SameTextAscii(provider, wanted); });
  if (!found)
    return Refuse(silent, log, "Error: The necessary data providers are not installed", textC);
  WriteToLog(kLogTrace, "Trace: The data providers are ok", log);
  return true;
}

}  // namespace core
