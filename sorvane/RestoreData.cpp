#include "sorvane/RestoreData.h"

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <fstream>

#include "platform/Exception.h"
#include "zip/TUnzarvo.h"
#include "zip/ZipExceptions.h"
#include "zip/ZipSignatures.h"

namespace sorvane {

namespace {

// Rounds to the nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double value) {
  const int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(old);
  return rounded;
}

// Whether the file begins as an archive does: with an entry's local header.
bool BeginsWithLocalHeader(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  unsigned char bytes[4] = {};
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  const std::uint32_t signature =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return signature == zip::LocalSignature();
}

// The message for an archive that cannot be read, with the cause when it is
// known.
platform::Exception NotValidBackup(const std::string& archiveFile, const std::string& cause) {
  return platform::Exception("The file \"" + archiveFile +
                             "\" does not appear to be a valid  backup file. Attempt to repair "
                             "the file using the \"Repair Backup File\" option under the "
                             "\"Tools\" menu of the Main Console" +
                             (cause.empty() ? std::string() : "\r\n\r\n" + cause));
}

}  // namespace

std::string FileSizeText(double bytes) {
  const double kilobytes = bytes / 1024;
  if (kilobytes / 1024 >= 1) {
    const double megabytes = RoundHalfEven(kilobytes / 1024 * 100) / 100;
    return platform::FloatToStr(megabytes) + " Mb";
  }
  const double whole = RoundHalfEven(kilobytes);
  if (whole == 0) return "1 Kb";
  return platform::FloatToStr(whole) + " Kb";
}

std::string DateTimeText(platform::TDateTime value) {
  return TDateTimeWriter().Text(value);
}

TDateTimeWriter::TDateTimeWriter()
    : settings_(platform::CurrentFormatSettings()),
      format_(settings_.ShortDateFormat + " " + settings_.LongTimeFormat) {}

const std::string& TDateTimeWriter::Text(platform::TDateTime value) {
  if (!written_ || value != last_) {
    text_ = platform::FormatDateTime(format_, value, settings_);
    last_ = value;
    written_ = true;
  }
  return text_;
}

TArchiveContents ReadArchiveContents(const std::string& archiveFile) {
  TArchiveContents contents;
  try {
    zip::TUnzarvo reader;
    reader.SetZipName(archiveFile);
    reader.KeepZipOpen = false;
    // A file without an end record is no archive here: read as one part
    // of a set, it would list as an empty archive.
    reader.IncompleteZipMode = zip::izAssumeNotAZip;
    reader.LoadDirectory();
    const int count = reader.GetEntryCount();
    for (int i = 0; i < count; ++i) {
      const zip::TZipHeaderInfo& entry = reader.GetEntry(i);
      contents.entries.push_back({entry.Directory(), entry.FileName(), reader.GetEntryDateTime(i),
                                  zip::HostUsesBackslashes(entry.HostSystem()),
                                  entry.DiskNumberStart, entry.RelativeOffset});
    }
    if (count > 0) contents.firstEntryEncrypted = reader.EntryIsEncrypted(0);
  } catch (const zip::EBadZipFile& error) {
    // A directory refused for a reason of its own (ZIP64 records, entries
    // that overlap) says which; the plain text adds nothing to the message.
    const std::string cause = error.what();
    throw NotValidBackup(archiveFile, cause == zip::texts::NotValidZip ? "" : cause);
  } catch (const zip::ENotAZipFile&) {
    // No end record: a file that begins as an archive was cut short.
    throw NotValidBackup(archiveFile, BeginsWithLocalHeader(archiveFile)
                                          ? "The end of the archive is missing: its directory "
                                            "and end record are not in the file"
                                          : "");
  } catch (const std::exception&) {
    throw NotValidBackup(archiveFile, "");
  }
  if (contents.entries.empty())
    throw platform::Exception("No files were found in the backup file \"" + archiveFile + "\"");
  return contents;
}

}  // namespace sorvane
