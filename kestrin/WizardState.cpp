/*
 * Wizard() returns a function-local static, built on first call and shared by all callers.
 */
#include "kestrin/WizardState.h"

namespace kestrin {

TWizardState& Wizard() {
  static TWizardState state;
  return state;
}

}  // namespace kestrin
