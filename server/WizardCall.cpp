#include "server/WizardCall.h"

#include <exception>

#include "platform/UiHook.h"
#include "server/TServerApplication.h"

namespace server {
namespace {

std::string MessageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error";
  }
}

// The error box must not fail the call a second time.
void ShowError(const std::string& caption, const std::string& message) noexcept {
  try {
    platform::Ui().MessageBox(message, caption, platform::MB_OK | platform::MB_ICONERROR);
  } catch (...) {
  }
}

}  // namespace

platform::HRESULT RunWizard(const std::string& caption, platform::HRESULT failureResult,
                            const std::function<platform::HRESULT()>& wizard) noexcept {
  try {
    const TServerApplication application;
    try {
      return wizard();
    } catch (...) {
      ShowError(caption, MessageOf(std::current_exception()));
      return failureResult;
    }
  } catch (...) {
    // Not even the application could be made: there is no box to show.
    return failureResult;
  }
}

}  // namespace server
