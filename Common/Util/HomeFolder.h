#pragma once
// The user's home folder, for programs that keep their files below it.

#include <string>

namespace QDR {

// The value of HOME; when HOME is unset or empty, the home folder of the user's password entry;
// empty when neither is known.
std::string HomeFolder();

// The home folder of the user's password entry alone; empty when there is none.
std::string PasswordEntryHome();

} // namespace QDR
