#pragma once
// For test programs that link the plug-in's sources: every source file of the plug-in opens its
// ring when the program starts, from the logging ini below HOME. Before any of them, this points
// HOME at a fresh folder whose ini names a ring of this process alone, and removes both at exit.

#include <string>

namespace pellix::test {

const std::string& EarlyRingName();

} // namespace pellix::test
