/*
 * Supplies the registration details of two interface classes. Each pairs its class, interface and
 * library identifiers with their names, the apartment threading model and library version 1.0.
 */
#include "platform/WizardInterfaces.h"

namespace platform {

// Designated initializers must follow ComClassInfo's member order, and a member not named keeps
// its default.
ComClassInfo KestrinClassInfo() {
  return {.classId = CLASS_TKestrin,
          .className = "TKestrin",
          .description = "TKestrin Object",
          .threadingModel = "Apartment",
          .interfaceId = IID_ITKestrin,
          .interfaceName = "ITKestrin",
          .libraryId = LIBID_Kestrin,
          .libraryName = "Kestrin Library",
          .libraryVersion = "1.0"};
}

ComClassInfo SorvaneClassInfo() {
  return {.classId = CLASS_TSorvane,
          .className = "TSorvane",
          .description = "TSorvane Object",
          .threadingModel = "Apartment",
          .interfaceId = IID_ITSorvane,
          .interfaceName = "ITSorvane",
          .libraryId = LIBID_Sorvane,
          .libraryName = "Sorvane Library",
          .libraryVersion = "1.0"};
}

}  // namespace platform
