#pragma once
// The batch interface's texts: file names built from a folder, a prefix and a name pattern, and the
// endorsement template. Patterns and templates come from the client, so they are expanded by the
// library's one bounded formatter (one integer field, at most 255 characters), never by printf.

#include <cstddef>
#include <string>

namespace brm {

constexpr size_t kBatchNameLimit = 255;

// Folder and prefix as they stand, then the pattern with its field filled by `number`. An empty
// pattern gives the empty name. Returns the length of the name (at most outSize - 1 and 255).
size_t BuildBatchName(const char* folder, const char* prefix, const char* pattern, int number, char* out,
                      size_t outSize);

// The endorsement template with its field filled by `number`.
size_t FillEndorsement(const char* pattern, int number, char* out, size_t outSize);

// A record text formatted by the library's own fixed formats, whatever its length.
std::string PrintedText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace brm
