#pragma once

#include <string>

namespace core {

// A new id for a job, a history or a file: the current local date-time as
// a decimal day count (general format, 15 significant digits, the current
// decimal separator) followed by four decimal digits. Ids made by one
// process are all distinct, also when several come from the same moment or
// from several threads at once, and so are ids that programs running at the
// same time make (each holds suffixes of its own while it runs; beyond a
// hundred such programs the rest draw theirs at random).
std::string GenerateId();

}  // namespace core
