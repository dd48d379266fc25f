#pragma once
// Folders the system keeps its own files in.

#include <string>

namespace QDR {

// Creates every missing folder of `path`, each its owner's alone whatever the umask says. False,
// with the system's text in `error`, when one could not be made; `created` tells whether any
// folder was made here.
bool CreateOwnerOnlyFolders(const std::string& path, bool* created = nullptr, std::string* error = nullptr);

} // namespace QDR
