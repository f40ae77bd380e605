#pragma once

#include <functional>
#include <string>

#include "platform/ComTypes.h"

namespace server {

// Runs the body of a wizard's ShowWizard inside a TServerApplication. An
// exception that escapes the wizard is shown in the library's own error box
// (captioned caption) and the call answers failureResult: nothing of it
// reaches the host.
platform::HRESULT RunWizard(const std::string& caption, platform::HRESULT failureResult,
                            const std::function<platform::HRESULT()>& wizard) noexcept;

}  // namespace server
