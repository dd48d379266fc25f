#pragma once
// Log lines of the pipeline, captured through its callbacks.

#include "Pixvo/Pixvo.h"

#include <string>
#include <vector>

namespace pixvo::test {

const Pixvo_LogFuncs& CaptureFuncs();
std::vector<std::string> TakeLines();
void ClearLines();
bool HasLine(const std::vector<std::string>& lines, const std::string& part);

} // namespace pixvo::test
