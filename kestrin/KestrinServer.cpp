// The class factory of TKestrin, registered in the process's class registry
// while the library is loaded.
#include "kestrin/TTKestrin.h"
#include "platform/WizardInterfaces.h"
#include "server/ServerModule.h"

namespace kestrin {
namespace {

const platform::TComObjectFactory factory(server::ThisModule(), platform::KestrinClassInfo(),
                                          platform::TComObjectFactory::Of<TTKestrin>());

}  // namespace
}  // namespace kestrin
