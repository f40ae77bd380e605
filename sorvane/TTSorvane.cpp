/*
 * Carries the host's ShowWizard call into the wizard. The arguments are gathered into
 * WizardArguments, and the wizard runs inside RunWizard, which supplies the Qt application and
 * shows any escaping exception in a box.
 */
#include "sorvane/TTSorvane.h"

#include "server/WizardCall.h"
#include "sorvane/Wizard.h"

namespace sorvane {

platform::HRESULT TTSorvane::ShowWizard(const platform::VARIANT& OLEFileList,
                                        platform::VARIANT_BOOL bSingleFile,
                                        const platform::VARIANT& sBackupFile,
                                        const platform::VARIANT& sPassword,
                                        platform::VARIANT_BOOL bEnhancedSecurity,
                                        platform::VARIANT_BOOL bMostRecent,
                                        const platform::VARIANT& sJobId) noexcept {
  // The result is always S_OK, whatever happened in the wizard.
  return server::RunWizard("Sorvane", platform::S_OK, [&] {
    // Flags pass through IsTrue and the text arguments through ToString. The file list is handed
    // over as the VARIANT it came in.
    WizardArguments arguments;
    arguments.fileList = OLEFileList;
    arguments.singleFile = platform::IsTrue(bSingleFile);
    arguments.backupFile = sBackupFile.ToString();
    arguments.password = sPassword.ToString();
    arguments.enhancedSecurity = platform::IsTrue(bEnhancedSecurity);
    arguments.mostRecent = platform::IsTrue(bMostRecent);
    arguments.jobId = sJobId.ToString();
    sorvane::ShowWizard(arguments);
    return platform::S_OK;
  });
}

}  // namespace sorvane
