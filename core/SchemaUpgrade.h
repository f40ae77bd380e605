#pragma once

#include <filesystem>
#include <string_view>

#include "platform/Database.h"

namespace core {

// Brings a job database to the current schema: adds the columns and indexes
// that older databases lack and fills them, then removes what an older
// scheduler left behind. Safe to run again: an upgraded database is left
// as it is.
//
// Each step adds one column with its index and fill, or one index, inside one
// transaction, so a failed step leaves nothing half done and the next run
// retries it.
// A step that adds only an index, or the table that only runs and removals
// use, is passed over when the database cannot be written (reading does
// without them); any other failure of it, and every failure of a column's
// step, ends the upgrade.
// A failure raises platform::Exception with the three-digit code of the
// step under way, ": " and the message.
void UpgradeSchema(platform::Connection& connection);

// Opens its own connection and runs UpgradeSchema; every failure, the
// opening included, comes out as "000: " + the message.
void UpgradeDatabase(std::string_view connectionString);

// Deletes an older scheduler's files from the program folder and its
// registry key, ignoring every failure. The current scheduler's
// executable is never among them.
void RemoveSchedulerLeftovers(const std::filesystem::path& programFolder);

}  // namespace core
