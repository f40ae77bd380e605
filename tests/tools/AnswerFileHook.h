#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "support/ScriptedUi.h"

namespace testtools {

// The user of a tool that stands in for a user's program: a scripted user
// whose answers come from a file, printing every prompt as it is asked
// ("PROMPT ...") and the answer it gets ("ANSWER ..."). The file holds one
// answer per line, in the order the prompts come:
//   OK, Cancel, Abort, Retry, Ignore, Yes, No  a message box's button
//   PATH or <cancel>                            the open-file dialog
//   files: PATH|PATH...  or  files: <cancel>    the several-files dialog
//   save: PATH           or  save: <cancel>     the save-file dialog
//   folder: PATH         or  folder: <cancel>   the folder selection
//   password: TEXT       or  password: <cancel> the password prompt
// Blank lines and lines starting with "#" are skipped. While a library
// works (a restore run), Qt's events are processed as the programs' own
// hook processes them. A prompt the file
// does not answer (no answer left, an answer for another kind of prompt,
// or a button the box lacks) prints that prompt and ends the program with
// exit code 3, since it may come from inside a library's event loop.
// Raises platform::EInOutError when the file cannot be read.
std::shared_ptr<testsupport::ScriptedUi> AnswerFileUser(const std::filesystem::path& file,
                                                        std::FILE* output);

// The button set and icon of message-box flags as the prompts print them:
// "YesNo", "Question".
std::string ButtonsName(unsigned flags);
std::string IconName(unsigned flags);
// Text on one line: "\r" and "\n" written as those two characters, and "\"
// and '"' escaped.
std::string OneLine(const std::string& text);

}  // namespace testtools
