#include "core/ZipUtilities.h"

#include "platform/Paths.h"
#include "zip/TZarvo.h"

namespace core {

void PrepareZipForBackup(zip::TZarvo& zip, const std::string& zipName,
                         const std::string& password) {
  // Not a folder beside the program: that one may be read-only or on
  // another file system, and the final replace must be a rename.
  std::string tempFolder = platform::ExtractFilePath(zipName);
  if (tempFolder.empty()) tempFolder = "./";

  zip.SetZipName(zipName);
  if (!password.empty()) zip.ZipPassword = password;
  zip.SetDestDir(tempFolder);
  zip.Dispose = false;
  zip.DoAll = false;
  zip.DoProcessMessages = true;
  zip.FlushFilesOnClose = true;
  zip.IncompleteZipMode = zip::izAssumeMulti;
  zip.KeepZipOpen = false;
  zip.OverwriteMode = zip::Always;
  zip.RecreateDirs = true;
  zip.SetRelativePaths(false);
  zip.ReplaceReadOnly = true;
  zip.ResetArchiveBitOnZip = false;
  zip.RetainAttributes = true;
  zip.SetRootDir("");
  zip.SkipIfArchiveBitNotSet = false;
  zip.SortMode = zip::ByNone;
  zip.Store83Names = false;
  zip.SetStorePaths(true);
  zip.SetStoreVolumes(true);
  zip.TempPath = tempFolder;
  zip.ZipAction = zip::zaReplace;
  zip.Recurse = false;
  zip.PackLevel = 6;
}

}  // namespace core
