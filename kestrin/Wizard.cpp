#include "kestrin/Wizard.h"

#include "platform/UiHook.h"

namespace kestrin {

// Stands in until the job wizard is built.
platform::HRESULT ShowWizard(const platform::VARIANT&, bool, bool, bool, const std::string&) {
  platform::Ui().MessageBox("The job wizard is not built yet", "Kestrin",
                            platform::MB_OK | platform::MB_ICONERROR);
  return kWizardFailed;
}

}  // namespace kestrin
