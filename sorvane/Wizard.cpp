#include "sorvane/Wizard.h"

#include "platform/UiHook.h"

namespace sorvane {

// Stands in until the restore wizard is built.
void ShowWizard(const WizardArguments&) {
  platform::Ui().MessageBox("The restore wizard is not built yet", "Sorvane",
                            platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace sorvane
