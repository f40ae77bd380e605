/*
 * Implements the ITKestrin entry point: it converts the COM-style arguments and hands them to
 * kestrin::ShowWizard inside server::RunWizard.
 */
#include "kestrin/TTKestrin.h"

#include "kestrin/Wizard.h"
#include "server/WizardCall.h"

namespace kestrin {

platform::HRESULT TTKestrin::ShowWizard(const platform::VARIANT& OLEFileList,
                                        platform::VARIANT_BOOL bAddToExisting,
                                        platform::VARIANT_BOOL bOpenExisting,
                                        platform::VARIANT_BOOL bOpenedFromExplorer,
                                        platform::LPSTR sJobId) noexcept {
  // RunWizard gets the name "Kestrin" and kWizardFailed along with the call. A null sJobId is
  // passed on as an empty id.
  return server::RunWizard("Kestrin", kWizardFailed, [&] {
    return kestrin::ShowWizard(OLEFileList, platform::IsTrue(bAddToExisting),
                               platform::IsTrue(bOpenExisting),
                               platform::IsTrue(bOpenedFromExplorer), sJobId ? sJobId : "");
  });
}

}  // namespace kestrin
