#pragma once
// Files read by name: only a regular file is opened, and a pipe or a device never makes the caller
// wait.

#include <cstdio>
#include <string>

namespace QDR {

// An existing file opened for reading (a blocking descriptor) when it is a regular file; -1
// otherwise, with errno EINVAL for what is not a regular file.
int OpenRegularFileForReading(const std::string& path);
// The same as a stdio stream ("rb"); null otherwise.
std::FILE* OpenRegularStreamForReading(const std::string& path);

} // namespace QDR
