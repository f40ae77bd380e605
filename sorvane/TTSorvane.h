#pragma once

#include "platform/WizardInterfaces.h"

namespace sorvane {

// The object of the class TSorvane: it holds no state and answers ITSorvane.
class TTSorvane final : public platform::TComObject<platform::ITSorvane> {
 public:
  using TComObject::TComObject;

  platform::HRESULT ShowWizard(const platform::VARIANT& OLEFileList,
                               platform::VARIANT_BOOL bSingleFile,
                               const platform::VARIANT& sBackupFile,
                               const platform::VARIANT& sPassword,
                               platform::VARIANT_BOOL bEnhancedSecurity,
                               platform::VARIANT_BOOL bMostRecent,
                               const platform::VARIANT& sJobId) noexcept override;
};

}  // namespace sorvane
