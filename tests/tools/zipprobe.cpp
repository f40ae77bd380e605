// A small command-line view of the zip reader, for checks against other
// ZIP programs:
//   zipprobe list ARCHIVE... [--scan]
//       one line per entry in directory order: method, CRC-32 (8 hex
//       digits), compressed size, uncompressed size, general purpose flags
//       (4 hex digits) and the stored name's bytes, separated by blanks.
//       With several archives, each listing follows a line "== ARCHIVE".
//   zipprobe cat ARCHIVE NAME [--password P] [--scan]
//       the entry's decoded bytes on standard output.
//   zipprobe test ARCHIVE [--password P] [--scan]
//       decodes every entry without keeping its bytes and checks its CRC;
//       prints the number of good entries and exits non-zero when any
//       entry failed.
//   zipprobe create ARCHIVE [--level N] [--workers N] [--password P] [--store-paths]
//                   [--store-volumes] [--update] [--split BYTES] FILE...
//       writes the files with the zip writer (level 6, no password, bare
//       names and a new archive by default; --update updates an existing
//       archive; --workers sets the writer's threads, 0 one per core, the
//       default; --split writes part files ARCHIVE.001, ... of at most
//       BYTES each with the configuration file ARCHIVE.zfc) and prints the
//       number of files it wrote.
//   zipprobe extract ARCHIVE DESTDIR [--password P]
//       extracts every entry below DESTDIR with its folders, replacing
//       existing files; one line per entry, "ok NAME" or "fail NAME: REASON",
//       in directory order (control characters in names as \xNN). Exits 0 only when every entry was
//       extracted with a good CRC.
//   zipprobe repair DAMAGED FIXED
//       rebuilds DAMAGED into FIXED with the writer's repair (the directory
//       comes from the local headers when the end record is gone, and
//       entries that fail their test are left out) and prints how many
//       entries FIXED holds.
// A failure prints the exception's class and message on standard error and
// exits non-zero. --scan rebuilds a directory that has no end record from
// the local headers; without it such a file is "not a zip file".

#include <cxxabi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "zip/TUnzarvo.h"
#include "zip/TZarvo.h"

namespace {

std::string ClassOf(const std::exception& error) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), &std::free);
  std::string text = status == 0 && name ? name.get() : typeid(error).name();
  // Only the class itself, without its namespace.
  const auto colon = text.rfind("::");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

int Usage() {
  std::cerr
      << "usage: zipprobe list ARCHIVE... [--scan]\n"
         "       zipprobe cat ARCHIVE NAME [--password P] [--scan]\n"
         "       zipprobe test ARCHIVE [--password P] [--scan]\n"
         "       zipprobe extract ARCHIVE DESTDIR [--password P]\n"
         "       zipprobe create ARCHIVE [--level N] [--workers N] [--password P] [--store-paths]\n"
         "                       [--store-volumes] [--update] [--split BYTES] FILE...\n"
         "       zipprobe repair DAMAGED FIXED\n";
  return 64;
}

// The name's bytes as the archive stores them, with "/" separators.
std::string StoredName(const zip::TZipHeaderInfo& entry) {
  std::string name = entry.FullName();
  // An ASCII name is its own bytes in every code page.
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return name;
  zip::TZipHeaderInfo copy(entry);
  return copy.EncodedName();
}

// A name on one line: control characters as \xNN.
std::string Printable(const std::string& name) {
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

void AppendNumber(std::string& line, unsigned long long value, int base = 10, int width = 0) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
  for (auto n = end - digits; n < width; ++n) line += '0';
  line.append(digits, end);
}

int List(zip::TUnzarvo& reader) {
  // Built by hand: a listing of tens of thousands of entries should cost
  // little besides loading the directory.
  std::string out;
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    const zip::TZipHeaderInfo& e = reader.GetEntry(i);
    AppendNumber(out, e.CompressionMethod);
    out += ' ';
    AppendNumber(out, e.CRC, 16, 8);
    out += ' ';
    AppendNumber(out, static_cast<unsigned long long>(e.CompressedSize));
    out += ' ';
    AppendNumber(out, static_cast<unsigned long long>(e.UncompressedSize));
    out += ' ';
    AppendNumber(out, e.GeneralFlags, 16, 4);
    out += ' ';
    out += StoredName(e);
    out += '\n';
    if (out.size() >= 65536) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Cat(zip::TUnzarvo& reader, const std::string& name) {
  int index = -1;
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    const zip::TZipHeaderInfo& e = reader.GetEntry(i);
    if (StoredName(e) == name || e.FullName() == name) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    std::cerr << "zipprobe: no entry named " << name << "\n";
    return 3;
  }
  std::vector<std::uint8_t> bytes;
  const int count = reader.ExtractToMemory(bytes, index);
  if (count != 1) {
    // The reader says why: the sizes or CRCs, the password, the method.
    const std::string& failure = reader.MessageText();
    std::cerr << "zipprobe: " << name << ": " << (failure.empty() ? "not decoded" : failure)
              << "\n";
    return 2;
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Test(zip::TUnzarvo& reader) {
  int failed = 0;
  reader.OnBadCRC = [&](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
    std::cerr << "zipprobe: " << Printable(r.GetEntryFullName(index)) << ": " << r.MessageText()
              << "\n";
    ++failed;
  };
  reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason, const std::string&, int index,
                              bool&) {
    std::cerr << "zipprobe: " << Printable(r.GetEntryFullName(index)) << ": skipped ("
              << r.MessageText() << ")\n";
    ++failed;
  };
  reader.DoAll = true;
  reader.VerifyEntry(-1);
  int files = 0;
  for (int i = 0; i < reader.GetEntryCount(); ++i) {
    // Folder entries hold no data; an entry without a name is no folder.
    if (!reader.GetEntryFileName(i).empty() || reader.GetEntryFullName(i).empty()) ++files;
  }
  std::printf("%d\n", files - failed);
  return failed == 0 ? 0 : 2;
}

std::string SkipText(zip::TSkipReason reason, const std::string& fName, const std::string& cause) {
  switch (reason) {
    case zip::srBadPassword:
      return "wrong password";
    case zip::srNoOverwrite:
      return "existing file kept";
    default:
      // The reader's cause says which step failed and the system's reason;
      // without a name to create, it is all there is to say.
      if (fName.empty()) return Printable(cause);
      return "cannot create " + Printable(fName) + (cause.empty() ? "" : ": " + Printable(cause));
  }
}

int Extract(zip::TUnzarvo& reader, const std::string& destDir) {
  const int count = reader.GetEntryCount();
  std::vector<std::string> outcome(static_cast<std::size_t>(count));
  reader.DoAll = true;
  reader.RecreateDirs = true;
  reader.OverwriteMode = zip::Always;
  reader.SetDestDir(destDir);
  reader.OnEndUnZip = [&](zip::TUnzarvo&, int index, const std::string&) {
    outcome[static_cast<std::size_t>(index)] = "ok";
  };
  reader.OnBadCRC = [&](zip::TUnzarvo& r, std::uint32_t, std::uint32_t, int index) {
    const zip::TZipHeaderInfo& e = r.GetEntry(index);
    std::string text = r.MessageText();
    if (!zip::TEntryDecoder::HasMethod(e.CompressionMethod))
      text += " (method " + std::to_string(e.CompressionMethod) + ")";
    outcome[static_cast<std::size_t>(index)] = text;
  };
  reader.OnSkippingFile = [&](zip::TUnzarvo& r, zip::TSkipReason reason, const std::string& fName,
                              int index, bool&) {
    outcome[static_cast<std::size_t>(index)] = SkipText(reason, fName, r.MessageText());
  };
  std::string ended;
  try {
    reader.ExtractFiles();
  } catch (const std::exception& error) {
    ended = ClassOf(error) + ": " + error.what();
  }
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const zip::TZipHeaderInfo& e = reader.GetEntry(i);
    std::string& text = outcome[static_cast<std::size_t>(i)];
    // Folder entries fire no event: they are done once the run went past them.
    if (text.empty()) text = ended.empty() && e.FileName().empty() ? "ok" : "not extracted";
    if (text == "ok") {
      std::printf("ok %s\n", Printable(StoredName(e)).c_str());
    } else {
      ++failed;
      std::printf("fail %s: %s\n", Printable(StoredName(e)).c_str(), text.c_str());
    }
  }
  if (!ended.empty()) std::fprintf(stderr, "%s\n", ended.c_str());
  std::fflush(stdout);
  return failed == 0 && ended.empty() ? 0 : 2;
}

}  // namespace

int Create(const std::vector<std::string>& args) {
  zip::TZarvo writer;
  bool update = false;
  std::vector<std::string> files;
  std::string archive;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--level" && i + 1 < args.size()) {
      writer.PackLevel = std::stoi(args[++i]);
    } else if (arg == "--password" && i + 1 < args.size()) {
      writer.ZipPassword = args[++i];
    } else if (arg == "--workers" && i + 1 < args.size()) {
      writer.Workers = std::stoi(args[++i]);
    } else if (arg == "--store-paths") {
      writer.SetStorePaths(true);
    } else if (arg == "--store-volumes") {
      writer.SetStoreVolumes(true);
    } else if (arg == "--update") {
      update = true;
    } else if (arg == "--split" && i + 1 < args.size()) {
      writer.MultiZipInfo.BlockSize = writer.MultiZipInfo.FirstBlockSize = std::stoll(args[++i]);
      writer.MultiZipInfo.SaveZipInfoOnFirstDisk = true;
      writer.SetMultiMode(zip::mmBlocks);
    } else if (archive.empty()) {
      archive = arg;
    } else {
      files.push_back(arg);
    }
  }
  if (archive.empty()) return Usage();
  try {
    // A new archive unless asked to update: an old file of that name goes.
    if (!update) std::remove(archive.c_str());
    writer.SetZipName(archive);
    writer.SetFilesList(files);
    std::printf("%d\n", writer.CompressFiles());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << ClassOf(error) << ": " << error.what() << "\n";
    return 1;
  }
}

int Repair(const std::vector<std::string>& args) {
  if (args.size() != 3) return Usage();
  try {
    zip::TZarvo writer;
    writer.RepairArchive(args[1], args[2]);
    // What the fixed file holds, read back by a reader of its own.
    zip::TUnzarvo reader;
    reader.SetZipName(args[2]);
    reader.LoadDirectory();
    std::printf("%d\n", reader.GetEntryCount());
    return 0;
  } catch (const std::exception& error) {
    std::cerr << ClassOf(error) << ": " << error.what() << "\n";
    return 1;
  }
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "create") return Create(args);
  if (!args.empty() && args[0] == "repair") return Repair(args);
  bool scan = false;
  std::string password;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scan") {
      scan = true;
    } else if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < 2) return Usage();
  const std::string& command = positional[0];
  if ((command == "cat" || command == "extract") && positional.size() != 3) return Usage();
  if (command == "test" && positional.size() != 2) return Usage();
  if (command != "cat" && command != "list" && command != "extract" && command != "test") {
    return Usage();
  }
  int exitCode = 0;
  // Only list takes several archives; the others' second argument is not one.
  const std::size_t archives = command == "list" ? positional.size() - 1 : 1;
  for (std::size_t i = 1; i <= archives; ++i) {
    if (command == "list" && positional.size() > 2) {
      std::printf("== %s\n", positional[i].c_str());
    }
    try {
      zip::TUnzarvo reader;
      reader.IncompleteZipMode = scan ? zip::izAssumeBad : zip::izAssumeNotAZip;
      reader.ZipPassword = password;
      reader.SetZipName(positional[i]);
      reader.LoadDirectory();
      if (command == "cat") return Cat(reader, positional[2]);
      if (command == "test") return Test(reader);
      if (command == "extract") return Extract(reader, positional[2]);
      List(reader);
    } catch (const std::exception& error) {
      std::fflush(stdout);
      std::cerr << ClassOf(error) << ": " << error.what() << "\n";
      exitCode = 1;
    }
  }
  return exitCode;
}
