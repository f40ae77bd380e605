#pragma once

#include <string>
#include <string_view>

namespace platform {

// Path text routines. Paths are POSIX and UTF-8; "/" is the only separator.
// A folder "with a trailing separator" ends with "/".

inline constexpr char PathDelim = '/';

std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);

// The folder part of a path, up to and including its last "/" ("" when none).
std::string ExtractFilePath(std::string_view path);
// The folder part without its final "/" (but "/" stays "/").
std::string ExtractFileDir(std::string_view path);
// The bare name after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension with its dot ("" when the bare name has none).
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view extension);
// The drive part: always empty on this system (an absolute path starts with "/").
std::string ExtractFileDrive(std::string_view path);

// File names identify files exactly: the comparison is byte for byte.
bool SameFileName(std::string_view a, std::string_view b);

bool IsAbsolutePath(std::string_view path);

}  // namespace platform
