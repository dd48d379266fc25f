#pragma once
// A copy of libPellix.so installed as shipped and loaded by its path. The core is linked never to
// be unmapped: a later test of the same process gets the copy the first one loaded.

#include "PellixExports.h"

#include <filesystem>

namespace pellix::test {

// The folder to install the core in, emptied: the same for every test of the program, since the
// core is never unmapped and keeps the folder it was first loaded from.
std::filesystem::path CoreInstallFolder();

// Loads the core at `path` and resolves every export. A core that stayed loaded from an earlier
// test of the process holds no instance once that test shut it down: it is started again, as an
// application that starts it again does.
void LoadPellix(const std::filesystem::path& path, PellixFunctions& functions, void*& library);

} // namespace pellix::test
