#pragma once

// The interfaces of the two wizard libraries and their fixed identifiers,
// shared by the console (which creates the objects by class id) and by the
// libraries Kestrin.so and Sorvane.so (which serve them). The values never
// change: registrations in users' stores name them.

#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace platform {

// Kestrin: the job wizard.
inline constexpr GUID LIBID_Kestrin{
    0x8B2F4A5D, 0xC78B, 0x47F3, {0xBB, 0x65, 0xCE, 0xA6, 0x5D, 0x00, 0x1E, 0x9E}};
inline constexpr IID IID_ITKestrin{
    0x6DBDAA59, 0xC88F, 0x4022, {0x8C, 0x74, 0x2B, 0xED, 0x70, 0xF3, 0x4A, 0x43}};
inline constexpr CLSID CLASS_TKestrin{
    0x28E1471D, 0x635F, 0x469C, {0x80, 0x8E, 0x39, 0x20, 0xE3, 0x06, 0x7D, 0xED}};

// Sorvane: the restore wizard.
inline constexpr GUID LIBID_Sorvane{
    0x2420AB9A, 0x35CE, 0x4C6A, {0x9C, 0xD0, 0x5B, 0x01, 0xBA, 0xCE, 0xA6, 0x99}};
inline constexpr IID IID_ITSorvane{
    0x0FD7F034, 0xADFA, 0x4B94, {0xBE, 0x42, 0x05, 0x8A, 0xDF, 0x04, 0x0E, 0xE0}};
inline constexpr CLSID CLASS_TSorvane{
    0xABE11EE0, 0x49F0, 0x4244, {0xA4, 0xB9, 0xE2, 0x1F, 0x8E, 0x4D, 0x85, 0xBB}};

// The job wizard. ShowWizard shows it modally and answers 0 when the job
// was saved, 1 when the user cancelled and -1 in every other case.
class ITKestrin : public IUnknown {
 public:
  static constexpr const IID& iid = IID_ITKestrin;
  virtual HRESULT ShowWizard(const VARIANT& OLEFileList, VARIANT_BOOL bAddToExisting,
                             VARIANT_BOOL bOpenExisting, VARIANT_BOOL bOpenedFromExplorer,
                             LPSTR sJobId) noexcept = 0;

 protected:
  ~ITKestrin() = default;
};

// The restore wizard. ShowWizard shows it modally and always answers 0.
class ITSorvane : public IUnknown {
 public:
  static constexpr const IID& iid = IID_ITSorvane;
  virtual HRESULT ShowWizard(const VARIANT& OLEFileList, VARIANT_BOOL bSingleFile,
                             const VARIANT& sBackupFile, const VARIANT& sPassword,
                             VARIANT_BOOL bEnhancedSecurity, VARIANT_BOOL bMostRecent,
                             const VARIANT& sJobId) noexcept = 0;

 protected:
  ~ITSorvane() = default;
};

// What each library registers for its class.
ComClassInfo KestrinClassInfo();
ComClassInfo SorvaneClassInfo();

}  // namespace platform
