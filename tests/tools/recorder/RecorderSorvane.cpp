// A recording server under the restore wizard's class id: its ShowWizard
// prints what arrived and answers S_OK; the job id "throw" makes the wizard
// raise.
#include "TRecorder.h"
#include "platform/Exception.h"
#include "server/ServerModule.h"
#include "server/WizardCall.h"

namespace recorder {
namespace {

// The ITRecorder methods come from TRecorder; only ShowWizard is defined here.
class TSorvaneRecorder final : public TRecorder<platform::ITSorvane> {
 public:
  using TRecorder::TRecorder;

  platform::HRESULT ShowWizard(const platform::VARIANT& OLEFileList,
                               platform::VARIANT_BOOL bSingleFile,
                               const platform::VARIANT& sBackupFile,
                               const platform::VARIANT& sPassword,
                               platform::VARIANT_BOOL bEnhancedSecurity,
                               platform::VARIANT_BOOL bMostRecent,
                               const platform::VARIANT& sJobId) noexcept override {
    // The seven arguments are recorded in declaration order, so a test can match the RECORD lines
    // one by one. RecordContext then adds the formatted date and a Yes/No question.
    return server::RunWizard("Recorder", platform::S_OK, [&] {
      Record("OLEFileList", OLEFileList);
      Record("bSingleFile", bSingleFile);
      Record("sBackupFile", sBackupFile);
      Record("sPassword", sPassword);
      Record("bEnhancedSecurity", bEnhancedSecurity);
      Record("bMostRecent", bMostRecent);
      Record("sJobId", sJobId);
      RecordContext();
      // sJobId is compared as text, so only the job id "throw" raises inside RunWizard; any other
      // value, empty included, returns S_OK.
      if (sJobId.ToString() == "throw")
        throw platform::Exception("The recording wizard failed on purpose");
      return platform::S_OK;
    });
  }
};

// A namespace-scope object, built when the library is initialised, that ties TSorvaneRecorder to
// the restore wizard's class info in this module.
const platform::TComObjectFactory factory(server::ThisModule(), platform::SorvaneClassInfo(),
                                          platform::TComObjectFactory::Of<TSorvaneRecorder>());

}  // namespace
}  // namespace recorder
