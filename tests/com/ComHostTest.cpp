// comhost as a user's program runs it: registration, the class list, and
// the wizard calls with every parameter.
#include <gtest/gtest.h>

#include "ComFixture.h"
#include "platform/Guid.h"
#include "platform/WizardInterfaces.h"

namespace fs = std::filesystem;
using testsupport::ShellQuote;

namespace comtests {
namespace {

std::string Quoted(const fs::path& path) {
  return ShellQuote(path.string());
}

class ComHostTest : public ComTest {
 protected:
  // Registers one library of the build folder through comhost; a failure stops this helper with
  // the host's output, while the calling test goes on.
  void Register(const std::string& library) {
    const auto result = ComHost("register " + Quoted(BinFolder() / library));
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  // The lines of output that begin with prefix.
  static std::vector<std::string> Lines(const std::string& output, std::string_view prefix) {
    std::vector<std::string> lines;
    for (const auto& line : testsupport::SplitLines(output))
      if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
  }
  // What the host printed of prompts, answers and results, without what
  // Qt may say on the side.
  static std::vector<std::string> Dialogue(const std::string& output) {
    // Only prompts, answers and results are kept, so any other lines the host or Qt prints cannot
    // make the comparison fail.
    std::vector<std::string> lines;
    for (const auto& line : testsupport::SplitLines(output))
      if (line.starts_with("PROMPT ") || line.starts_with("ANSWER ") ||
          line.starts_with("ShowWizard returned "))
        lines.push_back(line);
    return lines;
  }
};

// classes prints one line per registered class, the class GUID and then its library path, here
// with Kestrin's line before Sorvane's; unregistering Kestrin leaves only Sorvane's line.
TEST_F(ComHostTest, RegistersListsAndUnregistersBothLibraries) {
  Register("Kestrin.so");
  Register("Sorvane.so");
  auto result = ComHost("classes");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, platform::GuidToString(platform::CLASS_TKestrin) + " " +
                               (BinFolder() / "Kestrin.so").string() + "\n" +
                               platform::GuidToString(platform::CLASS_TSorvane) + " " +
                               (BinFolder() / "Sorvane.so").string() + "\n");

  result = ComHost("unregister " + Quoted(BinFolder() / "Kestrin.so"));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  result = ComHost("classes");
  EXPECT_EQ(result.output, platform::GuidToString(platform::CLASS_TSorvane) + " " +
                               (BinFolder() / "Sorvane.so").string() + "\n");
}

// RegServer registers every library named on its command line in one run, in the same store
// comhost reads.
TEST_F(ComHostTest, SetUpsRegistrationProgramRegistersBothAndSaysWhatFailed) {
  const std::string regServer =
      "HARNET_REGISTRY=" + Quoted(StorePath()) + " " + Quoted(BinFolder() / "RegServer") + " ";
  const std::string both =
      Quoted(BinFolder() / "Kestrin.so") + " " + Quoted(BinFolder() / "Sorvane.so");
  auto result = testsupport::RunCommand(regServer + both + " 2>&1");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ComHost("classes").output, platform::GuidToString(platform::CLASS_TKestrin) + " " +
                                           (BinFolder() / "Kestrin.so").string() + "\n" +
                                           platform::GuidToString(platform::CLASS_TSorvane) + " " +
                                           (BinFolder() / "Sorvane.so").string() + "\n");
  const std::string registered = StoreText();
  // Registering the same two libraries again must leave the store byte for byte as it was.
  result = testsupport::RunCommand(regServer + both + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(StoreText(), registered);

  // A library without the DllRegisterServer export fails the run with status 1; only the start of
  // the output is compared.
  result = testsupport::RunCommand(regServer + Quoted(BinFolder() / "NoExports.so") + " 2>&1");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.output.starts_with(
      "Registering " + (BinFolder() / "NoExports.so").string() + " failed: The library " +
      (BinFolder() / "NoExports.so").string() + " does not export DllRegisterServer\n"))
      << result.output;

  // --unregister takes the same list and leaves no class behind.
  result = testsupport::RunCommand(regServer + "--unregister " + both + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ComHost("classes").output, "");
}

TEST_F(ComHostTest, WizardsAnswerTheirResults) {
  Register("Kestrin.so");
  Register("Sorvane.so");
  // No job database can be found: the job wizard says so and shows no window.
  auto result =
      ComHost("kestrin --job-id 202612121530001234 --answers " + Answers({"<cancel>", "OK"}));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::vector<std::string> dialogue = Dialogue(result.output);
  // Five lines: a prompt answered with <cancel>, its ANSWER line, the error box, the OK answer and
  // the result, -1.
  ASSERT_EQ(dialogue.size(), 5u) << result.output;
  EXPECT_EQ(dialogue[2],
            "PROMPT message caption=\"Ostrel Harnet\" text=\"Retrieving the Kestrin parameters "
            "from the registry caused an error: No valid data file selected.\" buttons=OK "
            "icon=Error");
  EXPECT_EQ(dialogue[4], "ShowWizard returned -1");
}

// Each case fails one check of SelectedFileOf: no file names gives no array, two names or one name
// listed from bound 1 give a high bound of 1, and the test's own folder is a directory.
TEST_F(ComHostTest, TheRestoreWizardRefusesABadShellListAndAnswersZero) {
  Register("Sorvane.so");
  const struct {
    std::string arguments;
    std::string text;
  } cases[] = {
      {"", "Initializing the restoration wizard caused an error: Invalid file list"},
      {"/a.txt /b.txt", "Only 1 file can be restored at a time from Windows Explorer"},
      {"--lbound 1 /a.txt", "Only 1 file can be restored at a time from Windows Explorer"},
      {Quoted(temp_.path()), "Directories cannot be restored from Windows Explorer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result =
        ComHost("sorvane --single-file --answers " + Answers({"OK"}) + " " + c.arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The whole dialogue is one error box, its OK and the result 0, so no wizard window or other
    // prompt came in between.
    EXPECT_EQ(Dialogue(result.output),
              (std::vector<std::string>{"PROMPT message caption=\"Ostrel Harnet\" text=\"" + c.text +
                                            "\" buttons=OK icon=Error",
                                        "ANSWER OK", "ShowWizard returned 0"}));
  }
}

// With an empty answers file, the first prompt, which asks for the Harnet.db file, finds no
// answer; the host then ends with status 3 and the prompt's text before ShowWizard can return.
TEST_F(ComHostTest, AnUnansweredPromptEndsTheHostWithItsText) {
  Register("Kestrin.so");
  const auto result = ComHost("kestrin --answers " + Answers({}));
  EXPECT_EQ(result.exitCode, 3) << result.output;
  EXPECT_NE(result.output.find("Unanswered prompt"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Locate the Harnet.db file"), std::string::npos);
  EXPECT_EQ(result.output.find("ShowWizard returned"), std::string::npos);
}

TEST_F(ComHostTest, FailuresPrintTheirMessageAndStatus) {
  struct Case {
    std::string arguments;
    std::string output;
  };
  // A plain text file, so loading it as a library fails.
  testsupport::WriteFile(temp_ / "Broken.so", "not a library");
  // Each of these failures prints exactly one line, the message followed by a status code in
  // parentheses, and ends with status 1.
  const Case cases[] = {
      {"kestrin", "Class not registered: class " +
                      platform::GuidToString(platform::CLASS_TKestrin) +
                      " has no library in the registry store (0x80040154)\n"},
      {"register " + Quoted(temp_ / "Missing.so"),
       "The library " + (temp_ / "Missing.so").string() + " does not exist (0x800401F8)\n"},
      {"register " + Quoted(BinFolder() / "NoExports.so"),
       "The library " + (BinFolder() / "NoExports.so").string() +
           " does not export DllRegisterServer (0x800401F9)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = ComHost(c.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, c.output);
  }
  // Only the fixed prefix is compared; the reason after it comes from the loader.
  const auto result = ComHost("register " + Quoted(temp_ / "Broken.so"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.output.starts_with("The library " + (temp_ / "Broken.so").string() +
                                        " cannot be loaded: "))
      << result.output;
}

// The recorder library prints each parameter it receives as a RECORD line. The path with non-ASCII
// letters and a space checks that strings arrive byte for byte. --lbound 1 gives array[1..2], no
// file names give empty, and one name with the default bound gives array[0..0]. With --true 1 a
// true boolean arrives as 1; without it, true arrives as -1.
TEST_F(ComHostTest, JobWizardParametersArriveIntact) {
  Register("RecorderKestrin.so");
  const std::string path = (temp_ / "Bücher" / "naïve file.txt").string();
  struct Case {
    std::string arguments;
    std::vector<std::string> records;
    std::string returned;
  };
  const Case cases[] = {
      {"--explorer --add-to-existing --true 1 --lbound 1 --job-id -1 " + ShellQuote(path) + " /b",
       {"RECORD OLEFileList=array[1..2](\"" + path + "\",\"/b\")", "RECORD bAddToExisting=1 true",
        "RECORD bOpenExisting=0 false", "RECORD bOpenedFromExplorer=1 true",
        "RECORD sJobId=\"-1\""},
       "ShowWizard returned -1"},
      {"--open-existing --job-id 202612121530001234",
       {"RECORD OLEFileList=empty", "RECORD bAddToExisting=0 false", "RECORD bOpenExisting=-1 true",
        "RECORD bOpenedFromExplorer=0 false", "RECORD sJobId=\"202612121530001234\""},
       "ShowWizard returned -1"},
      {"--job-id 1 " + ShellQuote(path),
       {"RECORD OLEFileList=array[0..0](\"" + path + "\")", "RECORD bAddToExisting=0 false",
        "RECORD bOpenExisting=0 false", "RECORD bOpenedFromExplorer=0 false",
        "RECORD sJobId=\"1\""},
       "ShowWizard returned 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = ComHost("kestrin --answers " + Answers({"Yes"}) + " " + c.arguments);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    auto records = Lines(result.output, "RECORD ");
    // Two RECORD lines follow the parameters; the last is the recorded answer, 6 being the Yes
    // result.
    ASSERT_EQ(records.size(), c.records.size() + 2) << result.output;
    EXPECT_EQ(std::vector(records.begin(), records.begin() + c.records.size()), c.records);
    EXPECT_EQ(records.back(), "RECORD Answer=6") << "the host's hook answered Yes";
    EXPECT_EQ(Lines(result.output, "ShowWizard"), std::vector<std::string>{c.returned});
  }
}

// The seven parameters are recorded in the order the wizard declares them, then a date and time,
// then the answer to the queued No, which is 7.
TEST_F(ComHostTest, RestoreWizardParametersArriveIntactInTheirOrder) {
  Register("RecorderSorvane.so");
  const std::string archive = (temp_ / "Sicherung ü" / "Job0001.vmq").string();
  const auto result = ComHost(
      "sorvane --answers " + Answers({"No"}) +
      " --single-file --enhanced --most-recent --true 1 --lbound 1 --archive " +
      ShellQuote(archive) + " --password 'pä ss' --job-id 202612121530001234 /a/ö.txt /b.txt");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  auto records = Lines(result.output, "RECORD ");
  ASSERT_EQ(records.size(), 9u) << result.output;
  // Erasing the date and time moves the answer into index 7.
  records.erase(records.begin() + 7);  // the date and time: the format's own test
  EXPECT_EQ(records, (std::vector<std::string>{
                         "RECORD OLEFileList=array[1..2](\"/a/ö.txt\",\"/b.txt\")",
                         "RECORD bSingleFile=1 true",
                         "RECORD sBackupFile=\"" + archive + "\"",
                         "RECORD sPassword=\"pä ss\"",
                         "RECORD bEnhancedSecurity=1 true",
                         "RECORD bMostRecent=1 true",
                         "RECORD sJobId=\"202612121530001234\"",
                         "RECORD Answer=7",
                     }));
  EXPECT_EQ(Lines(result.output, "ShowWizard"), std::vector<std::string>{"ShowWizard returned 0"});
}

// With --job-id throw each recorder wizard raises. The queued Yes and OK answer the recorder's
// question and the error box showing the exception's text. Each wizard then returns its failure
// value: -1 for the job wizard and 0 for the restore wizard.
TEST_F(ComHostTest, AnExceptionEscapingAWizardIsShownAndBecomesTheFailureResult) {
  Register("RecorderKestrin.so");
  Register("RecorderSorvane.so");
  const std::string box =
      "PROMPT message caption=\"Recorder\" text=\"The recording wizard failed on purpose\" "
      "buttons=OK icon=Error";
  auto result = ComHost("kestrin --job-id throw --answers " + Answers({"Yes", "OK"}));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Lines(result.output, "PROMPT").back(), box);
  EXPECT_EQ(Lines(result.output, "ShowWizard"), std::vector<std::string>{"ShowWizard returned -1"});

  result = ComHost("sorvane --job-id throw --answers " + Answers({"Yes", "OK"}));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(Lines(result.output, "PROMPT").back(), box);
  EXPECT_EQ(Lines(result.output, "ShowWizard"), std::vector<std::string>{"ShowWizard returned 0"});
}

}  // namespace
}  // namespace comtests
