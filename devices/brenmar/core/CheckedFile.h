#pragma once
// Files the library opens by name: never blocking on a pipe or a device, only regular files, reads
// bounded, and logs and outputs never opened through a link. A file that is there but refused is
// reported in one line naming it.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace brm {

// Where refusals go; the default writes them to the standard error.
using RefusalSink = void (*)(const char* line);
void SetRefusalSink(RefusalSink sink);
// "ERROR: file <path> refused: <why>"; a repeat is not reported again until some file opens.
void ReportRefusedFile(const char* path, const char* why);

enum class FileState { Opened, Missing, Refused };

// The largest text file (ini, scenario) read whole.
constexpr uint64_t kTextFileLimit = 16u << 20;

// An existing file opened for reading: a descriptor for a regular file of at most `limit` bytes
// (its size in *size); -1 otherwise.
int OpenRegularFile(const char* path, uint64_t limit, uint64_t* size = nullptr, FileState* state = nullptr,
                     bool report = true);

// True when the name opens for reading as a regular file of at most `limit` bytes.
bool OpensAsRegularFile(const char* path, uint64_t limit);

// An existing regular file opened for reading and writing; -1 otherwise.
int OpenRegularFileForUpdate(const char* path);

// The whole of a regular file of at most `limit` bytes.
FileState ReadRegularFile(const char* path, uint64_t limit, std::string& data);

// Why a name that does not open as a regular output would be refused: "a link", "not a regular
// file", or null when it is neither (missing, or a regular file that failed for another reason).
const char* RefusalOf(const char* path);

// open(2) with `flags` (any access, O_CREAT, O_TRUNC, O_NOFOLLOW...) that opens only a regular file,
// never waiting on a pipe or a device; -1 otherwise (errno EINVAL for what is not a regular file).
int OpenRegularPath(const char* path, int flags, mode_t mode, bool report = true);

// The same as a stdio stream; `mode` is fdopen's ("rb", "wb", "r+b"...).
FILE* OpenRegularStream(const char* path, int flags, const char* mode, mode_t permissions = 0600,
                        bool report = true);

// Writes `data` as the whole of `path` through a sibling that replaces it only once complete, so a
// failed write leaves the old file as it was; a file replaced keeps its permissions, a new one gets
// `mode`. Only a regular file named directly is replaced: a link, a pipe or a device is refused.
bool ReplaceRegularFile(const char* path, const std::string& data, mode_t mode = 0666);

// Opens for writing, creating it with `mode` when missing; `flags` adds O_TRUNC or O_APPEND. Only a
// regular file named directly (not through a link) is opened; -1 otherwise.
int OpenOutputFile(const char* path, int flags, mode_t mode, bool report = true);

} // namespace brm
