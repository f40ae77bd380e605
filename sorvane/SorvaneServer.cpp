// The class factory of TSorvane, registered in the process's class registry
// while the library is loaded.
#include "platform/WizardInterfaces.h"
#include "server/ServerModule.h"
#include "sorvane/TTSorvane.h"

namespace sorvane {
namespace {

const platform::TComObjectFactory factory(server::ThisModule(), platform::SorvaneClassInfo(),
                                          platform::TComObjectFactory::Of<TTSorvane>());

}  // namespace
}  // namespace sorvane
