#pragma once
// The layer's level functions replaced, from the start of the test program, by functions that keep
// each line: no test writes to the system log.

#include <string>
#include <vector>

namespace mrlwin::test {

struct LogLine {
    char level; // 'E', 'W', 'I'
    std::string text;
};

// Puts the capturing level functions in place (done once before the tests start).
void InstallCapture();
std::vector<LogLine> CapturedLines();
void ClearCapturedLines();
// Lines of `level` whose message (the text after the function name) equals `message`.
int CountLines(char level, const std::string& message);
// The message part of a line: what follows "(): " without the line end.
std::string MessageOf(const std::string& line);

} // namespace mrlwin::test
