/*
 * Keeps the record signatures in file-scope variables that start at the standard values.
 * SetSignatures overwrites all three, and the accessors read the current values, either whole or
 * byte by byte.
 */
#include "zip/ZipSignatures.h"

namespace zip {

namespace {
std::uint32_t centralSignature = StandardCentralSignature;
std::uint32_t localSignature = StandardLocalSignature;
std::uint32_t endSignature = StandardEndSignature;
}  // namespace

void SetSignatures(std::uint32_t central, std::uint32_t local, std::uint32_t end) {
  centralSignature = central ? central : StandardCentralSignature;
  localSignature = local ? local : StandardLocalSignature;
  endSignature = end ? end : StandardEndSignature;
}

std::uint32_t CentralSignature() {
  return centralSignature;
}
std::uint32_t LocalSignature() {
  return localSignature;
}
std::uint32_t EndSignature() {
  return endSignature;
}

std::uint8_t LocalSignatureByte(int index) {
  // Index 0 gives the lowest-order byte, and index & 3 wraps larger indices, so 5 gives the same
  // byte as 1.
  return static_cast<std::uint8_t>(localSignature >> (8 * (index & 3)));
}

std::uint8_t EndSignatureFirstByte() {
  return static_cast<std::uint8_t>(endSignature);
}

}  // namespace zip
