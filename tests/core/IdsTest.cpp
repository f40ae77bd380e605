/*
 * Tests core::GenerateId under both decimal separators. An id must be the current day count,
 * printed as the formatter prints it, followed by four digits. Ids generated at the same time on
 * two threads must never repeat. Stamp drops the four trailing digits and parses the rest, so the
 * day count can be checked against clock readings taken just before and just after generation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Ids.h"
#include "platform/DateTime.h"
#include "support/TestSupport.h"

namespace {

// The day count part of an id: everything but its last four digits.
double Stamp(const std::string& id, char decimal) {
  std::string stamp = id.substr(0, id.size() - 4);
  // Replacing the separator with a point lets std::stod, which expects a point in the default C
  // locale, also read a stamp written with a comma.
  for (char& c : stamp)
    if (c == decimal) c = '.';
  return std::stod(stamp);
}

TEST(GenerateIdTest, IsTheCurrentDayCountFollowedByFourDigits) {
  for (char decimal : {'.', ','}) {
    SCOPED_TRACE(decimal);
    platform::FormatSettings settings = platform::CurrentFormatSettings();
    settings.DecimalSeparator = decimal;
    testsupport::ScopedFormat pinned(settings);
    const platform::TDateTime before = platform::Now();
    const std::string id = core::GenerateId();
    const platform::TDateTime after = platform::Now();
    // The point is escaped because a bare '.' in a regex matches any character.
    const std::string separator = decimal == '.' ? "\\." : ",";
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9]{5}(" + separator + "[0-9]+)?[0-9]{4}")))
        << id;
    // Fifteen significant digits hold the moment to well under a second.
    EXPECT_GE(Stamp(id, decimal), before - 1e-9);
    EXPECT_LE(Stamp(id, decimal), after + 1e-9);
    // The stamp must equal FloatToStr of its own value, so the id carries exactly the formatter's
    // text and not some other rounding.
    EXPECT_EQ(id.substr(0, id.size() - 4), platform::FloatToStr(Stamp(id, decimal)));
  }
}

TEST(GenerateIdTest, IdsMadeAtOnceOnTwoThreadsAreAllDistinct) {
  constexpr int kPerThread = 50000;
  std::vector<std::string> first(kPerThread), second(kPerThread);
  std::thread a([&] {
    for (auto& id : first) id = core::GenerateId();
  });
  std::thread b([&] {
    for (auto& id : second) id = core::GenerateId();
  });
  a.join();
  b.join();
  std::unordered_set<std::string> seen;
  // Digits with at most one point, the day count's five digits in front.
  const auto wellFormed = [](const std::string& id) {
    const auto point = id.find('.');
    return id.size() >= 9 && id.find_first_not_of("0123456789.") == std::string::npos &&
           (point == std::string::npos ||
            (point == 5 && id.find('.', point + 1) == std::string::npos));
  };
  for (const auto* ids : {&first, &second}) {
    for (const std::string& id : *ids) {
      ASSERT_TRUE(wellFormed(id)) << id;
      ASSERT_TRUE(seen.insert(id).second) << "duplicate " << id;
    }
  }
}

}  // namespace
