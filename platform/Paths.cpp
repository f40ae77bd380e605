/*
 * Splits and rebuilds path text at its last "/", working on the strings alone without touching the
 * file system; the extension routines look for a dot only in the bare name.
 */
#include "platform/Paths.h"

namespace platform {

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  // An empty path becomes "/".
  if (result.empty() || result.back() != PathDelim) result += PathDelim;
  return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string result(path);
  // The root folder keeps its only separator.
  if (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

std::string ExtractFilePath(std::string_view path) {
  const auto slash = path.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const auto slash = path.rfind(PathDelim);
  if (slash == std::string_view::npos) return {};
  // A file directly under the root, as in "/a", keeps "/" as its folder.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
  const auto slash = path.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string name = ExtractFileName(path);
  const auto dot = name.rfind('.');
  // The last dot wins: "arc.tar.gz" gives ".gz", and ".profile" gives itself.
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
  const std::string name = ExtractFileName(path);
  const auto dot = name.rfind('.');
  std::string result(path);
  // Cuts the extension's length off the whole path: in "/a/b.txt" the name "b.txt" has its dot at
  // 1, so 4 bytes go and "/a/b" is left; a dot in a folder name is never cut.
  if (dot != std::string::npos) result.resize(path.size() - (name.size() - dot));
  return result + std::string(extension);
}

std::string ExtractFileDrive(std::string_view) {
  return {};
}

bool SameFileName(std::string_view a, std::string_view b) {
  return a == b;
}

bool IsAbsolutePath(std::string_view path) {
  return !path.empty() && path.front() == PathDelim;
}

}  // namespace platform
