#pragma once

#include <string>

#include "platform/Variant.h"

namespace sorvane {

// What ShowWizard hands the restore wizard: its arguments, strings already
// converted to text and booleans to bool.
struct WizardArguments {
  platform::VARIANT fileList;
  bool singleFile = false;
  std::string backupFile;
  std::string password;
  bool enhancedSecurity = false;
  bool mostRecent = false;
  std::string jobId;
};

// Shows the restore wizard modally. The caller has made the Qt application
// and shows an exception that escapes in the library's error box.
void ShowWizard(const WizardArguments& arguments);

}  // namespace sorvane
