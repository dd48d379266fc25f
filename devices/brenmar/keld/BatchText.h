#pragma once
// The batch endorsement text is a print format that the client supplies. It is expanded here, never
// by printf: at most `maxConversions` integer conversions (%d, %i or %u with the flags "0-+ " and a
// width of at most 9) take the values in turn, "%%" gives "%", and every other "%" is copied as it
// stands. The result holds at most `outSize` - 1 characters (and never more than 255).

#include <cstddef>

namespace brm {

constexpr size_t kBatchTextLimit = 255;

// Returns the length of the expanded text.
size_t FormatBatchText(const char* format, const int* values, int maxConversions, char* out, size_t outSize);

} // namespace brm
