#pragma once

#include "platform/ComObject.h"

namespace server {

// The module of the server library this code is linked into: each wizard
// library has its own, which its class factory and objects count in.
platform::ComModule& ThisModule();

}  // namespace server
