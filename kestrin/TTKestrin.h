#pragma once

#include "platform/WizardInterfaces.h"

namespace kestrin {

// The object of the class TKestrin: it holds no state and answers ITKestrin.
class TTKestrin final : public platform::TComObject<platform::ITKestrin> {
 public:
  using TComObject::TComObject;

  platform::HRESULT ShowWizard(const platform::VARIANT& OLEFileList,
                               platform::VARIANT_BOOL bAddToExisting,
                               platform::VARIANT_BOOL bOpenExisting,
                               platform::VARIANT_BOOL bOpenedFromExplorer,
                               platform::LPSTR sJobId) noexcept override;
};

}  // namespace kestrin
