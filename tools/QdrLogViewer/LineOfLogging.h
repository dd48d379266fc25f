#pragma once
// One line of the core log split into its fields, the way the pattern
//   ([0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+\.[0-9]+) ([0-9]+) ([0]+x[0-9A-Fa-f]+) (.+)
// splits it when every match is replaced by one of its groups (ECMAScript rules, "." stopping at
// CR and LF). The matcher is written out by hand: the pattern is deterministic, so one left-to-right
// pass gives exactly what a regular-expression replacement gives, at a fraction of the cost.

#include <cstdint>
#include <string>
#include <string_view>

namespace QDR::LogViewer {

struct LineOfLogging {
    std::string Raw;
    std::string time;
    int32_t typeOfLogging = 0;
    std::string threadId;
    std::string logging;

    // Parses one line; a null text gives an empty line.
    static LineOfLogging initWithLine(const char *line);
    static LineOfLogging FromText(std::string_view line);
};

// The pattern, for callers that check the hand matcher against a regular expression.
inline constexpr const char *LinePattern =
    "([0-9]+/[0-9]+/[0-9]+ [0-9]+:[0-9]+:[0-9]+\\.[0-9]+) ([0-9]+) ([0]+x[0-9A-Fa-f]+) (.+)";

// `text` with every match of the pattern replaced by its group `group` (1 to 4), as
// std::regex_replace(text, pattern, "$<group>") answers.
std::string ReplaceMatchesWithGroup(std::string_view text, int group);

// The integer a text starts with: white space, an optional sign, decimal digits; 0 when there are
// none; saturated at the limits of a signed 32-bit number.
int32_t LeadingInteger(std::string_view text);

} // namespace QDR::LogViewer
