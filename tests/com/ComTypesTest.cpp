/*
 * Tests the platform's GUID text conversion, its VARIANT value type and its HRESULT and
 * VARIANT_BOOL helpers, each test calling the functions directly with no shared state. GUIDs must
 * print in braced upper-case registry form and parse back, with lower-case hex also accepted and
 * malformed text refused. VARIANT arrays keep a caller-chosen low bound and throw on out-of-range
 * access or text conversion, and status codes print as 32-bit hex with failures negative.
 */
#include <gtest/gtest.h>

#include "platform/ComTypes.h"
#include "platform/Guid.h"
#include "platform/Variant.h"
#include "platform/WizardInterfaces.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

TEST(Guid, RegistryTextRoundTrips) {
  EXPECT_EQ(GuidToString(CLASS_TKestrin), "{28E1471D-635F-469C-808E-3920E3067DED}");
  EXPECT_EQ(GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  // Each fixed id must survive a print-then-parse cycle, so GuidToString and StringToGuid agree on
  // every byte of all six.
  for (const GUID& id : {LIBID_Kestrin, IID_ITKestrin, CLASS_TKestrin, LIBID_Sorvane, IID_ITSorvane,
                         CLASS_TSorvane}) {
    EXPECT_EQ(StringToGuid(GuidToString(id)), id);
  }
  // Parsing ignores hex case, although printing gives upper case as checked above.
  EXPECT_EQ(StringToGuid("{28e1471d-635f-469c-808e-3920e3067ded}"), CLASS_TKestrin);
}

TEST(Guid, RefusesTextThatIsNoGuid) {
  // Each text breaks one rule: empty, no braces, last group one digit short, one digit too many,
  // an underscore for a hyphen, and a non-hex digit; every one must give a result that tests
  // false.
  for (const char* text :
       {"", "28E1471D-635F-469C-808E-3920E3067DED", "{28E1471D-635F-469C-808E-3920E3067DE}",
        "{28E1471D-635F-469C-808E-3920E3067DEDD}", "{28E1471D_635F-469C-808E-3920E3067DED}",
        "{28E1471D-635F-469C-808E-3920E3067DEG}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(StringToGuid(text));
  }
}

TEST(Guid, TheSixFixedIdsDiffer) {
  const GUID ids[] = {LIBID_Kestrin, IID_ITKestrin, CLASS_TKestrin,
                      LIBID_Sorvane, IID_ITSorvane, CLASS_TSorvane};
  // Taking only j > i visits each unordered pair once: 6 ids give 15 comparisons.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j) EXPECT_NE(ids[i], ids[j]);
}

TEST(Variant, ArraysKeepTheirBounds) {
  // The second argument sets the low bound, so two elements starting at 1 give bounds 1 to 2, and
  // indices 0 and 3 fall outside.
  const VARIANT list =
      VARIANT::ArrayOf({VARIANT::FromString("/home/u/Bücher/a.txt"), VARIANT::FromString("/b")}, 1);
  EXPECT_TRUE(list.IsArray());
  EXPECT_EQ(list.LowBound(), 1);
  EXPECT_EQ(list.HighBound(), 2);
  EXPECT_EQ(list.Element(1).ToString(), "/home/u/Bücher/a.txt");
  EXPECT_EQ(list.Element(2).ToString(), "/b");
  EXPECT_EQ(testsupport::ErrorMessage([&] { list.Element(0); }),
            "Variant array index out of bounds");
  EXPECT_EQ(testsupport::ErrorMessage([&] { list.Element(3); }),
            "Variant array index out of bounds");
  EXPECT_EQ(testsupport::ErrorMessage([&] { list.ToString(); }), "Invalid variant type conversion");

  // An empty array has HighBound one below LowBound (0 and -1), so a loop from low to high runs
  // zero times.
  const VARIANT none = VARIANT::ArrayOf({}, 0);
  EXPECT_EQ(none.LowBound(), 0);
  EXPECT_EQ(none.HighBound(), -1);
}

TEST(Variant, ConvertsScalarsToText) {
  EXPECT_TRUE(VARIANT().IsEmpty());
  EXPECT_EQ(VARIANT().ToString(), "");
  EXPECT_EQ(VARIANT::FromString("abc").ToString(), "abc");
  EXPECT_EQ(VARIANT::FromBool(true).ToString(), "True");
  EXPECT_EQ(VARIANT::FromBool(false).ToString(), "False");
  EXPECT_EQ(testsupport::ErrorMessage([] { VARIANT::FromString("x").LowBound(); }),
            "Variant is not an array");
}

TEST(ComTypes, VariantBoolIsTrueWhenNotZero) {
  EXPECT_TRUE(IsTrue(VARIANT_TRUE));
  EXPECT_TRUE(IsTrue(1));
  EXPECT_TRUE(IsTrue(-2));
  EXPECT_FALSE(IsTrue(VARIANT_FALSE));
  // VARIANT_BOOL true is -1, while IsTrue accepts any non-zero value, including 1 and -2.
  EXPECT_EQ(ToVariantBool(true), -1);
}

TEST(ComTypes, StatusesAreThirtyTwoBitsAndFailuresAreNegative) {
  EXPECT_EQ(HResultHex(REGDB_E_CLASSNOTREG), "0x80040154");
  EXPECT_EQ(HResultText(REGDB_E_CLASSNOTREG), "Class not registered");
  EXPECT_TRUE(Failed(-1));
  EXPECT_TRUE(Succeeded(S_FALSE));
  // HResultHex prints the status as an unsigned 32-bit value, so -1 becomes eight F digits.
  EXPECT_EQ(HResultHex(-1), "0xFFFFFFFF");
  // Each successful CoInitialize is paired with a CoUninitialize so the test leaves no
  // initialization behind.
  EXPECT_EQ(CoInitialize(), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace platform
