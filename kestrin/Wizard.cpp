#include "kestrin/Wizard.h"

#include <exception>

#include "kestrin/JobWizard.h"

namespace kestrin {

namespace {

// The shell's selection as the wizard reads it: the elements from the low
// to the high bound, each as text; an element that is no text is passed
// over, as a path that does not exist would be.
TFileList FileListOf(const platform::VARIANT& fileList) {
  if (!fileList.IsArray()) return std::nullopt;
  std::vector<std::string> paths;
  for (std::int32_t index = fileList.LowBound(); index <= fileList.HighBound(); ++index) {
    try {
      paths.push_back(fileList.Element(index).ToString());
    } catch (const std::exception&) {
    }
  }
  return paths;
}

}  // namespace

platform::HRESULT ShowWizard(const platform::VARIANT& fileList, bool addToExisting,
                             bool openExisting, bool openedFromExplorer, const std::string& jobId) {
  return RunJobWizard(FileListOf(fileList), addToExisting, openExisting, openedFromExplorer, jobId);
}

}  // namespace kestrin
