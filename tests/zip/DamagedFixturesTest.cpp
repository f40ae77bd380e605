// Archives damaged on purpose, from the public fixtures: each gives a known
// outcome (an exception of the reader, a bad CRC, a skipped entry) and none
// brings the reader down.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "zip/TUnzarvo.h"

namespace {

namespace fs = std::filesystem;

// What happened to an archive: the load's exception class, else one word
// per entry: ok, crc (bad CRC), skip (given up), or the exception that
// ended its decoding.
std::string Outcome(const fs::path& archive, zip::TIncompleteZipMode mode,
                    const std::string& password = {}) {
  zip::TUnzarvo reader;
  reader.IncompleteZipMode = mode;
  reader.ZipPassword = password;
  try {
    reader.SetZipName(archive.string());
    reader.LoadDirectory();
  } catch (const zip::EZip64Archive&) {
    return "EZip64Archive";
  } catch (const zip::EUserCanceled&) {
    return "EUserCanceled";
  } catch (const zip::EBadZipFile&) {
    return "EBadZipFile";
  } catch (const zip::ENotAZipFile&) {
    return "ENotAZipFile";
  } catch (const zip::EIncompleteZip&) {
    return "EIncompleteZip";
  }
  if (reader.GetEntryCount() == 0) return "empty";
  std::string result;
  std::string verdict;
  reader.OnBadCRC = [&](zip::TUnzarvo&, std::uint32_t, std::uint32_t, int) { verdict = "crc"; };
  reader.OnSkippingFile = [&](zip::TUnzarvo&, zip::TSkipReason, const std::string&, int, bool&) {
    verdict = "skip";
  };
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    verdict.clear();
    try {
      if (reader.VerifySelected(i)) verdict = "ok";
    } catch (const zip::EFatalUnzipError&) {
      verdict = "EFatalUnzipError";
    } catch (const zip::EUserCanceled&) {
      verdict = "EUserCanceled";
    }
    if (!result.empty()) result += ' ';
    result += verdict.empty() ? "?" : verdict;
  }
  return result;
}

TEST(DamagedFixtures, EachGivesItsKnownOutcome) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  // The outcome under each IncompleteZipMode: izAssumeMulti, izAssumeBad,
  // izAssumeNotAZip. Without an end record, izAssumeMulti loads quietly
  // with no entries, izAssumeBad rebuilds the entries from the local
  // headers. Entries read "ok", "crc" (bad CRC) or "skip" (given up).
  struct Case {
    std::string archive;
    std::string multi, bad, notAZip;
  };
  const std::vector<Case> cases = {
      {"libzip/bogus.zip", "empty", "EBadZipFile", "ENotAZipFile"},
      {"libzip/testfile-truncated.zip", "empty", "ok", "ENotAZipFile"},
      {"libzip/incons-eocd-magic-bad.zip", "empty", "ok", "ENotAZipFile"},
      {"yauzl/eocd-signature-damaged.zip", "empty", "ok ok", "ENotAZipFile"},
      // The password opens cryptok; the others fail their CRC as named.
      {"libzip/broken.zip", "ok crc ok crc crc ok", "ok crc ok crc crc ok", "ok crc ok crc crc ok"},
      // A directory that cannot be read is rebuilt from the local headers.
      {"libzip/incons-cdoffset.zip", "ok", "ok", "ok"},
      {"libzip/incons-central-magic-bad.zip", "ok", "ok", "ok"},
      {"libzip/incons-file-count-high.zip", "ok", "ok", "ok"},
      {"yauzl/bad-central-header-signature.zip", "ok ok", "ok ok", "ok ok"},
      // Sizes and CRC come from the central directory.
      {"libzip/incons-local-compsize-smaller.zip", "ok", "ok", "ok"},
      {"libzip/incons-local-crc.zip", "ok", "ok", "ok"},
      // No local header where the directory points: judged by the CRC.
      {"libzip/incons-local-magic-bad.zip", "crc", "crc", "crc"},
      {"yauzl/bad-local-header-signature.zip", "ok crc", "ok crc", "ok crc"},
      {"libzip/incons-data.zip", "crc", "crc", "crc"},
      {"yauzl/deflate-invalid-code-lengths.zip", "crc", "crc", "crc"},
      {"yauzl/deflate-too-many-symbols.zip", "crc", "crc", "crc"},
      // Parts of a multi-part set whose other parts are not there: the
      // directory on the last part lists, the data cannot be reached.
      {"libzip/multidisk.zip", "EUserCanceled", "EUserCanceled", "EUserCanceled"},
      {"yauzl/claims-disk-1.zip", "EUserCanceled", "EUserCanceled", "EUserCanceled"},
  };
  for (const auto& c : cases) {
    const fs::path archive = *dir / c.archive;
    EXPECT_EQ(Outcome(archive, zip::izAssumeMulti, "crypt"), c.multi) << c.archive;
    EXPECT_EQ(Outcome(archive, zip::izAssumeBad, "crypt"), c.bad) << c.archive;
    EXPECT_EQ(Outcome(archive, zip::izAssumeNotAZip, "crypt"), c.notAZip) << c.archive;
  }
}

TEST(DamagedFixtures, AWrongPasswordSkipsOnlyTheEncryptedEntry) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  EXPECT_EQ(Outcome(*dir / "libzip/broken.zip", zip::izAssumeMulti, "wrong"),
            "ok crc ok crc crc skip");
  EXPECT_EQ(Outcome(*dir / "libzip/encrypt.zip", zip::izAssumeMulti, ""), "skip ok");
}

}  // namespace
