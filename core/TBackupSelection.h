#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/LogObject.h"
#include "core/TBackup.h"
#include "platform/Database.h"

namespace core {

// The file selection of a backup run: what TBackup::LoadJobFiles and
// TBackup::LoadJobFolders do with the run's file list and error counter.
// Both append to files and add to errors what the run counts as an error.
// checkCancel, when given, is called for every file and folder the selection
// comes to; it raises ERunCancelled to stop the run, which leaves the
// selection unchanged, so that a large tree is given up at once. chosen,
// when given, is told of each file as it is appended.

using TCancelCheck = std::function<void()>;
using TFileChosen = std::function<void(const recFileParam& file)>;

// Appends the job's single files ("JobFiles" rows); for an incremental job
// only those that differ from their newest history entry.
void LoadJobFiles(TFiles& files, int& errors, const std::string& jobId, bool incremental,
                  TLogObject* log, platform::Connection& connection,
                  const TCancelCheck& checkCancel = {}, const TFileChosen& chosen = {});

// Appends the files of the job's folders ("JobFolders" rows) at any depth
// that pass the folder's extension lists and are not in files yet; for an
// incremental job only those that differ from their newest history entry.
void LoadJobFolders(TFiles& files, int& errors, const std::string& jobId, bool incremental,
                    TLogObject* log, platform::Connection& connection,
                    const TCancelCheck& checkCancel = {}, const TFileChosen& chosen = {});

// The include and exclude lists of one folder row, built from their comma
// texts: doc, .doc, *.doc and DOC all stand for the extension .doc.
class TFolderFilter {
 public:
  TFolderFilter(std::string_view includeText, std::string_view excludeText);

  // Whether the extension of the file name (its last dot and what follows)
  // is in the include list, respectively the exclude list; letter case does
  // not count.
  bool IsIncludedExt(std::string_view path) const;
  bool IsExcludedExt(std::string_view path) const;

  // An include list with entries decides alone; otherwise the exclude list
  // keeps its extensions out; with both empty every file passes.
  bool Passes(std::string_view path) const;

 private:
  struct TExtensionList {
    bool hasEntries = false;
    std::set<std::string> entries;  // lower case, each with its leading dot
  };
  static TExtensionList Build(std::string_view commaText);
  static bool Contains(const TExtensionList& list, std::string_view path);

  TExtensionList include_;
  TExtensionList exclude_;
};

}  // namespace core
