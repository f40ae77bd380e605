#include "server/ServerModule.h"

namespace server {
namespace {

// An address inside this library, whichever library that is.
const char kMarker = 0;

}  // namespace

platform::ComModule& ThisModule() {
  static platform::ComModule module(&kMarker);
  return module;
}

}  // namespace server
