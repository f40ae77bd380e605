// The wizard libraries export the four server functions and nothing else
// of the suite: everything shared lives once in the suite's own libraries.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>

#include "ComFixture.h"

namespace comtests {
namespace {

// Symbols the linker defines in every shared library.
const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "__bss_start", "_edata", "_end"};

struct Symbols {
  std::set<std::string> exported;  // global or weak: other modules bind to these
  std::set<std::string> all;       // demangled, local ones too
};

Symbols DefinedDynamicSymbols(const std::filesystem::path& library) {
  const auto result = testsupport::RunCommand("nm -D --defined-only -C " +
                                              testsupport::ShellQuote(library.string()));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Symbols symbols;
  for (const auto& line : testsupport::SplitLines(result.output)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type) || !std::getline(fields >> std::ws, name)) continue;
    name = name.substr(0, name.find('@'));
    if (kLinkerSymbols.contains(name)) continue;
    symbols.all.insert(name);
    // nm writes the types of local symbols in lower case.
    if (std::isupper(static_cast<unsigned char>(type[0]))) symbols.exported.insert(name);
  }
  return symbols;
}

TEST(WizardLibraryExports, OnlyTheFourServerFunctions) {
  if (!testsupport::HaveProgram("nm")) GTEST_SKIP() << "nm is not installed";
  const std::set<std::string> four = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                      "DllUnregisterServer"};
  for (const char* library : {"Kestrin.so", "Sorvane.so"}) {
    SCOPED_TRACE(library);
    const Symbols symbols = DefinedDynamicSymbols(BinFolder() / library);
    EXPECT_EQ(symbols.exported, four);
    for (const std::string& name : symbols.all) {
      for (const char* suite : {"platform::", "core::", "zip::", "ui::", "server::", "kestrin::",
                                "sorvane::", "GenerateId", "UiHook"}) {
        EXPECT_EQ(name.find(suite), std::string::npos) << name;
      }
    }
  }
}

TEST(WizardLibraryExports, TheSuitesLayersAreFoundBesideTheLibrary) {
  const auto result = testsupport::RunCommand(
      "readelf -d " + testsupport::ShellQuote((BinFolder() / "Kestrin.so").string()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("[$ORIGIN]"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("libharnet_platform.so"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace comtests
