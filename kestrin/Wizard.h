#pragma once

#include <string>

#include "platform/ComTypes.h"
#include "platform/Variant.h"

namespace kestrin {

// Results of the job wizard.
inline constexpr platform::HRESULT kWizardSaved = 0;
inline constexpr platform::HRESULT kWizardCancelled = 1;
inline constexpr platform::HRESULT kWizardFailed = -1;

// Shows the job wizard modally and answers one of the results above. The
// caller has made the Qt application and turns exceptions into
// kWizardFailed after showing them.
platform::HRESULT ShowWizard(const platform::VARIANT& fileList, bool addToExisting,
                             bool openExisting, bool openedFromExplorer, const std::string& jobId);

}  // namespace kestrin
