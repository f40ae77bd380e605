// A recording server under the job wizard's class id: its ShowWizard prints
// what arrived and answers the job id read as a number (-1 when it is not
// one); the job id "throw" makes the wizard raise.
#include <charconv>
#include <cstring>

#include "TRecorder.h"
#include "platform/Exception.h"
#include "server/ServerModule.h"
#include "server/WizardCall.h"

namespace recorder {
namespace {

class TKestrinRecorder final : public TRecorder<platform::ITKestrin> {
 public:
  using TRecorder::TRecorder;

  platform::HRESULT ShowWizard(const platform::VARIANT& OLEFileList,
                               platform::VARIANT_BOOL bAddToExisting,
                               platform::VARIANT_BOOL bOpenExisting,
                               platform::VARIANT_BOOL bOpenedFromExplorer,
                               platform::LPSTR sJobId) noexcept override {
    return server::RunWizard("Recorder", -1, [&]() -> platform::HRESULT {
      Record("OLEFileList", OLEFileList);
      Record("bAddToExisting", bAddToExisting);
      Record("bOpenExisting", bOpenExisting);
      Record("bOpenedFromExplorer", bOpenedFromExplorer);
      Record("sJobId", sJobId);
      RecordContext();
      const std::string_view jobId = sJobId ? sJobId : "";
      if (jobId == "throw") throw platform::Exception("The recording wizard failed on purpose");
      platform::HRESULT result = -1;
      const auto [end, error] = std::from_chars(jobId.data(), jobId.data() + jobId.size(), result);
      return error == std::errc() && end == jobId.data() + jobId.size() ? result : -1;
    });
  }
};

const platform::TComObjectFactory factory(server::ThisModule(), platform::KestrinClassInfo(),
                                          platform::TComObjectFactory::Of<TKestrinRecorder>());

}  // namespace
}  // namespace recorder
