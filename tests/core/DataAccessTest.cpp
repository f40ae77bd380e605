/*
 * Tests CheckDataAccess, which checks in turn that the data access library is present, that its
 * version is at least MinimumADOVersion, and that the job database provider is among the installed
 * providers. Each step writes traces. The first step that fails ends the check with false, writes
 * an error line (except when the provider list cannot be read), and shows an information box with
 * a download hint unless the check is silent. Probes can be replaced for each call, and a scripted
 * UI hook records the boxes instead of showing them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "core/DataAccess.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UiHook.h"
#include "support/ScriptedUi.h"
#include "support/TestSupport.h"

namespace {

class DataAccessTest : public ::testing::Test {
 protected:
  // Each test gets its own registry file and a scripted UI that answers every box with OK and
  // records it.
  DataAccessTest()
      : registry_("HARNET_REGISTRY", (dir_ / "registry.reg").string()),
        ui_(std::make_shared<testsupport::ScriptedUi>()) {
    // The check's messages are answered as they come; which ones come is
    // what the tests look at.
    ui_->AnswerEveryMessage(platform::IDOK);
    platform::InstallUiHook(ui_);
  }
  // Removing the hook keeps the recording UI from outliving the fixture.
  ~DataAccessTest() override { platform::InstallUiHook(nullptr); }

  // The texts of the logged lines, without the opening's own purge traces.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const std::string& line :
         testsupport::SplitLines(testsupport::ReadFile(log_->FileName()))) {
      if (line.empty() || line[0] != '<') continue;
      auto at = line.find(" Trace: ");
      if (at == std::string::npos) at = line.find(" Error: ");
      if (at == std::string::npos) continue;
      if (line.compare(at + 1, 11, "Trace: Purg") == 0) continue;
      lines.push_back(line.substr(at + 1));
    }
    return lines;
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv registry_;
  std::shared_ptr<testsupport::ScriptedUi> ui_;
  std::unique_ptr<core::TLogObject> log_ =
      std::make_unique<core::TLogObject>("HarnetConsole", dir_.path().string() + "/", 3, 0, "");
};

// Builds the expected box text: the problem line, a blank line, the download sentence ending in
// the address, a blank line, then the line naming the download.
std::string Text(const std::string& first, const std::string& last, const std::string& address) {
  return first +
         "\n\nAn installation for these objects is available on the Ostrel Harnet download page "
         "at " +
         address + "\n\n" + last;
}

// Uses the real probes. GetProviderList replaces the list, so "stale" is gone and only the job
// database provider remains.
TEST_F(DataAccessTest, TheRealLibraryPasses) {
  EXPECT_TRUE(core::IsADOInstalled());
  EXPECT_GE(core::GetADOVersion(), core::MinimumADOVersion());
  std::vector<std::string> providers = {"stale"};
  core::GetProviderList(providers);
  EXPECT_EQ(core::JobDatabaseProvider(), "Microsoft.Jet.OLEDB.4.0");
  EXPECT_EQ(providers, std::vector<std::string>{core::JobDatabaseProvider()});

  EXPECT_TRUE(core::CheckDataAccess(false, log_.get()));
  EXPECT_TRUE(ui_->Prompts().empty());
  EXPECT_EQ(
      LogLines(),
      (std::vector<std::string>{
          "Trace: Determining if the Microsoft data objects are installed....",
          "Trace: Data objects are ok", "Trace: Checking the Microsoft data objects version....",
          "Trace: The data object version is ok", "Trace: Checking the data providers....",
          "Trace: The data providers are ok"}));
  // A null log is accepted.
  EXPECT_TRUE(core::CheckDataAccess(false, nullptr));
}

// The version check must pass whatever the decimal separator or C numeric locale; if the named
// locale is missing, setlocale fails and the check runs under the old locale.
TEST_F(DataAccessTest, ADecimalCommaLocaleStillPasses) {
  platform::FormatSettings settings = platform::CurrentFormatSettings();
  settings.DecimalSeparator = ',';
  testsupport::ScopedFormat pinned(settings);
  const std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where installed
  const bool passed = core::CheckDataAccess(false, nullptr);
  std::setlocale(LC_NUMERIC, oldLocale.c_str());
  EXPECT_TRUE(passed);
  EXPECT_TRUE(ui_->Prompts().empty());
}

TEST_F(DataAccessTest, EachFailingProbeLogsAndShowsItsText) {
  const std::string address = core::kDefaultDownloadPage;
  const std::string a =
      Text("The required Microsoft data access objects are not installed on this computer.",
           "The required download is Data Objects", address);
  const std::string b =
      Text("The required Microsoft data access objects are an older version than required.",
           "The required download is Data Objects", address);
  const std::string c =
      Text("The required Microsoft data providers objects are not installed on this computer.",
           "The required download is Data Providers", address);
  // Expected traces up to each step: the first stops at the library check, the second at the
  // version check, the third at the provider check.
  const std::vector<std::string> first = {
      "Trace: Determining if the Microsoft data objects are installed...."};
  const std::vector<std::string> second = {
      "Trace: Determining if the Microsoft data objects are installed....",
      "Trace: Data objects are ok", "Trace: Checking the Microsoft data objects version...."};
  std::vector<std::string> third = second;
  third.insert(third.end(),
               {"Trace: The data object version is ok", "Trace: Checking the data providers...."});
  // Adds the step's error line, if there is one, after the traces that lead to it.
  const auto with = [](std::vector<std::string> lines, const char* error) {
    if (error) lines.push_back(error);
    return lines;
  };
  // Makes a provider probe that fills the list with the given names.
  const auto providers = [](std::vector<std::string> names) {
    return [names](std::vector<std::string>& list) { list = names; };
  };

  // Probes a case does not set keep their defaults; "exactly the minimum" passes with only the
  // version set, which shows that those defaults pass.
  struct Case {
    const char* what;
    core::DataAccessProbes probes;
    std::vector<std::string> log;
    std::string shown;
    bool passes = false;
  };
  std::vector<Case> cases;
  cases.push_back({"library missing",
                   {[] { return false; }},
                   with(first, "Error: The required Microsoft data objects are not installed"),
                   a});
  cases.push_back({"library raises",
                   {[]() -> bool { throw std::runtime_error("boom"); }},
                   with(first, "Error: The required Microsoft data objects are not installed"),
                   a});
  cases.push_back({"too old",
                   {.version = [] { return core::MinimumADOVersion() - 1; }},
                   with(second, "Error: The Microsoft data objects version is too old"),
                   b});
  cases.push_back({"version raises",
                   {.version = []() -> double { throw platform::Exception("ADO not installed"); }},
                   with(second, "Error: The Microsoft data objects version is too old"),
                   b});
  cases.push_back({"no provider",
                   {.providers = providers({"SQLOLEDB", "MSDASQL"})},
                   with(third, "Error: The necessary data providers are not installed"),
                   c});
  // A failing enumeration shows the box but logs no error line.
  cases.push_back(
      {"provider list raises",
       {.providers =
            [](std::vector<std::string>&) { throw platform::Exception("ADO not installed"); }},
       third,
       c});
  std::vector<std::string> passed = third;
  passed.push_back("Trace: The data providers are ok");
  // Provider names are compared without regard to case.
  cases.push_back({"provider in lower case",
                   {.providers = providers({"msdasql", "microsoft.jet.oledb.4.0"})},
                   passed,
                   "",
                   true});
  // An empty log expectation skips the log check.
  cases.push_back(
      {"exactly the minimum", {.version = [] { return core::MinimumADOVersion(); }}, {}, "", true});

  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Silent runs give the same result and log, but no box.
    for (bool silent : {false, true}) {
      log_->ClearLog();
      ui_->ClearPrompts();
      EXPECT_EQ(core::CheckDataAccess(silent, log_.get(), test.probes), test.passes);
      if (!test.log.empty()) {
        auto lines = LogLines();
        // ClearLog writes a trace of its own first.
        lines.erase(lines.begin(), lines.begin() + 1);  // ClearLog's own trace
        EXPECT_EQ(lines, test.log);
      }
      if (silent || test.shown.empty()) {
        EXPECT_TRUE(ui_->Prompts().empty());
      } else {
        ASSERT_EQ(ui_->Prompts().size(), 1u);
        EXPECT_EQ(ui_->Prompts()[0].text, test.shown);
        EXPECT_EQ(ui_->Prompts()[0].buttons, platform::MB_OK);
        EXPECT_EQ(ui_->Prompts()[0].icon, platform::MB_ICONINFORMATION);
      }
    }
  }
}

// A "Download Page" value under the product key replaces the default address in the box text. The
// inner block closes the registry before the check reads it.
TEST_F(DataAccessTest, TheDownloadPageIsASetting) {
  EXPECT_EQ(core::DownloadPageAddress(), core::kDefaultDownloadPage);
  {
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Ostrel Software\\Ostrel Harnet", true));
    registry.WriteString("Download Page", "https://mirror.example/harnet");
  }
  EXPECT_FALSE(core::CheckDataAccess(false, nullptr, {[] { return false; }}));
  ASSERT_EQ(ui_->Texts().size(), 1u);
  EXPECT_NE(ui_->Texts()[0].find("download page at https://mirror.example/harnet\n\n"),
            std::string::npos);
}

}  // namespace
