#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/LogObject.h"

namespace core {

// The provider the settings' connection string names.
std::string JobDatabaseProvider();

// Where the messages send a user whose database library is missing: the
// registry value "Download Page" of the suite's root key, else this.
inline constexpr char kDefaultDownloadPage[] = "https://www.ostrel.example/harnet/download/";
// The maker's support page (the console's Help menu) and web site (its About
// box).
inline constexpr char kSupportPage[] = "https://www.ostrel.example/harnet/support/";
inline constexpr char kMakerWebSite[] = "https://www.ostrel.example/";
std::string DownloadPageAddress();

// Whether the database library loads and opens an in-memory database.
bool IsADOInstalled();
// The library's version as major * 1000000 + minor * 1000 + patch. Raises
// platform::Exception "ADO not installed" when the library does not work.
double GetADOVersion();
// The oldest version the database layer works with.
double MinimumADOVersion();
// Replaces list by the providers the database layer serves. Raises
// "ADO not installed" when the library does not work.
void GetProviderList(std::vector<std::string>& list);

// The three probes, replaceable so that each failure can be shown.
struct DataAccessProbes {
  std::function<bool()> isInstalled = IsADOInstalled;
  std::function<double()> version = GetADOVersion;
  std::function<void(std::vector<std::string>&)> providers = GetProviderList;
};

// Checks that the job database can be reached: the library works, is
// recent enough and serves the provider of the connection string. A
// failure is logged, shown in an information box unless silent, and
// answered with false; the check itself never raises.
bool CheckDataAccess(bool silent, TLogObject* log);
bool CheckDataAccess(bool silent, TLogObject* log, const DataAccessProbes& probes);

}  // namespace core
