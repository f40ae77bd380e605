// comhost: stands in for a user's program that calls the wizard libraries
// through their class ids, as the console and a shell-side caller do.
//
//   comhost register LIBRARY | unregister LIBRARY
//   comhost classes
//   comhost kestrin [--add-to-existing] [--open-existing] [--explorer]
//                   [--job-id ID] [--lbound N] [--true N] [--answers FILE]
//                   [--show-state [--press-start]] [PATH...]
//   comhost sorvane [--single-file] [--archive FILE] [--password TEXT] [--enhanced]
//                   [--most-recent] [--job-id ID] [--lbound N] [--true N]
//                   [--answers FILE] [--press NAME,NAME...] [PATH...]
//
// The paths go as a variant array whose first index is --lbound (0 by
// default); without paths the list is an empty variant. A set flag is
// passed as the VARIANT_BOOL --true (-1 by default). --answers installs a
// UI hook that answers prompts from a file and prints each prompt and its
// answer (see AnswerFileHook.h for the file); without it the libraries show
// real dialogs. --show-state prints the job wizard's controls once its
// window shows ("STATE ..." lines), presses Start with --press-start, and
// cancels the window if it is still open. --press clicks the restore
// wizard's named buttons in order once its window shows, each when the
// last one's command has ended, then prints the files list's outcome
// ("PRESSED ..." and "STATE ..." lines, see WizardProbe.h) and cancels the
// window if it is still open: with --answers, a whole restore runs
// without a person. comhost makes no Qt application: the libraries bring
// their own. Failures print their message and status and exit with 1.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AnswerFileHook.h"
#include "WizardProbe.h"
#include "platform/ComCreate.h"
#include "platform/ComRegistration.h"
#include "platform/WizardInterfaces.h"

namespace {

using platform::VARIANT;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<std::string> paths;
  std::vector<std::string> flags;  // the flags given, without their values
  std::string jobId;
  std::string archive;
  std::string password;
  std::string answers;
  std::vector<std::string> presses;
  std::int32_t lowBound = 0;
  platform::VARIANT_BOOL trueValue = platform::VARIANT_TRUE;

  bool Has(std::string_view flag) const {
    for (const auto& given : flags)
      if (given == flag) return true;
    return false;
  }
  platform::VARIANT_BOOL Flag(std::string_view flag) const {
    return Has(flag) ? trueValue : platform::VARIANT_FALSE;
  }
};

std::int32_t ParseNumber(std::string_view text, std::string_view option) {
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError(std::string(option) + " needs a whole number, not \"" + std::string(text) +
                     "\"");
  return value;
}

// "a,b" -> the names; empty names are dropped.
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) names.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return names;
}

Options ParseOptions(const std::vector<std::string>& arguments,
                     const std::vector<std::string_view>& allowedFlags) {
  Options options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
      return arguments[++i];
    };
    if (argument == "--job-id") {
      options.jobId = value();
    } else if (argument == "--archive") {
      options.archive = value();
    } else if (argument == "--password") {
      options.password = value();
    } else if (argument == "--answers") {
      options.answers = value();
    } else if (argument == "--press") {
      options.presses = SplitNames(value());
    } else if (argument == "--lbound") {
      options.lowBound = ParseNumber(value(), argument);
    } else if (argument == "--true") {
      options.trueValue = static_cast<platform::VARIANT_BOOL>(ParseNumber(value(), argument));
    } else if (argument == "--") {
      options.paths.insert(options.paths.end(), arguments.begin() + i + 1, arguments.end());
      break;
    } else if (argument.starts_with("--")) {
      bool known = false;
      for (const auto flag : allowedFlags) known = known || argument == flag;
      if (!known) throw UsageError("unknown option " + argument);
      options.flags.push_back(argument);
    } else {
      options.paths.push_back(argument);
    }
  }
  return options;
}

VARIANT FileList(const Options& options) {
  if (options.paths.empty()) return {};
  std::vector<VARIANT> elements;
  for (const auto& path : options.paths) elements.push_back(VARIANT::FromString(path));
  return VARIANT::ArrayOf(std::move(elements), options.lowBound);
}

void InstallAnswers(const Options& options) {
  if (!options.answers.empty())
    platform::InstallUiHook(testtools::AnswerFileUser(options.answers, stdout));
}

int RunKestrin(const std::vector<std::string>& arguments) {
  const Options options = ParseOptions(arguments, {"--add-to-existing", "--open-existing",
                                                   "--explorer", "--show-state", "--press-start"});
  if (!options.presses.empty()) throw UsageError("--press is an option of sorvane");
  InstallAnswers(options);
  if (options.Has("--show-state"))
    testtools::CancelJobWizardWhenShown(options.Has("--press-start"));
  const auto wizard = platform::CreateComObject<platform::ITKestrin>(platform::CLASS_TKestrin);
  const platform::HRESULT result = wizard->ShowWizard(
      FileList(options), options.Flag("--add-to-existing"), options.Flag("--open-existing"),
      options.Flag("--explorer"), options.jobId.c_str());
  std::printf("ShowWizard returned %d\n", static_cast<int>(result));
  return 0;
}

int RunSorvane(const std::vector<std::string>& arguments) {
  const Options options = ParseOptions(arguments, {"--single-file", "--enhanced", "--most-recent"});
  InstallAnswers(options);
  if (!options.presses.empty()) testtools::PressThroughRestoreWizard(options.presses);
  const auto wizard = platform::CreateComObject<platform::ITSorvane>(platform::CLASS_TSorvane);
  const platform::HRESULT result = wizard->ShowWizard(
      FileList(options), options.Flag("--single-file"), VARIANT::FromString(options.archive),
      VARIANT::FromString(options.password), options.Flag("--enhanced"),
      options.Flag("--most-recent"), VARIANT::FromString(options.jobId));
  std::printf("ShowWizard returned %d\n", static_cast<int>(result));
  return 0;
}

int ListClasses() {
  for (const auto& registered : platform::RegisteredClasses())
    std::printf("%s %s\n", registered.classId.c_str(), registered.library.c_str());
  return 0;
}

int Run(const std::string& command, const std::vector<std::string>& arguments) {
  if (command == "register" || command == "unregister") {
    if (arguments.size() != 1) throw UsageError(command + " takes one library");
    if (command == "register") {
      platform::RegisterServerLibrary(arguments[0]);
    } else {
      platform::UnregisterServerLibrary(arguments[0]);
    }
    return 0;
  }
  if (!arguments.empty() && command == "classes") throw UsageError("classes takes no arguments");
  if (command == "classes") return ListClasses();
  if (command == "kestrin") return RunKestrin(arguments);
  if (command == "sorvane") return RunSorvane(arguments);
  throw UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "Usage: comhost register LIBRARY | unregister LIBRARY | classes |\n"
                 "       kestrin [options] [PATH...] | sorvane [options] [PATH...]\n");
    return 2;
  }
  platform::CoInitialize();
  try {
    return Run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  } catch (const UsageError& error) {
    std::fprintf(stderr, "comhost: %s\n", error.what());
    return 2;
  } catch (const platform::EOleSysError& error) {
    std::fprintf(stderr, "%s (%s)\n", error.what(),
                 platform::HResultHex(error.ErrorCode()).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
