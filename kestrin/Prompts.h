#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrin {

// The wizard's questions to the user, all through the UI hook so that tests
// script them. Every box is modal with the error icon and an OK button
// unless another icon or button set is named.
void ShowError(const std::string& text);
void ShowWarning(const std::string& text);
// Yes/No with the question icon; true for Yes.
bool AskYesNo(const std::string& text);

// A folder, starting at start; allowNew lets the user type a folder that
// does not exist yet, which is then created after asking. nullopt when
// cancelled.
std::optional<std::string> ChooseFolder(const std::string& start, bool allowNew);
// Several existing files; empty when cancelled.
std::vector<std::string> ChooseFiles(const std::string& start);

}  // namespace kestrin
