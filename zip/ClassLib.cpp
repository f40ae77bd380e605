/*
 * Assign defers to the source's AssignTo, whose default throws EAssignError naming both classes.
 */
#include "zip/ClassLib.h"

namespace zip {

void TPersistent::Assign(const TPersistent& source) {
  source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& destination) const {
  throw EAssignError("Cannot assign a " + ClassName() + " to a " + destination.ClassName());
}

}  // namespace zip
