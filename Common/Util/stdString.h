#pragma once
// String helpers shared by the whole library.

#include <cstdarg>
#include <string>
#include <vector>

namespace QDR::Util::stdString {

// Pieces between delimiters; no empty last piece after a trailing delimiter.
std::vector<std::string> split(const std::string& text, char delimiter);
// Replaces every occurrence left to right; answers how many were replaced.
unsigned int replace(std::string& text, const std::string& from, const std::string& to);
// Removes the given characters from both ends, in place.
std::string& trim(std::string& text, const std::string& characters);
// Equal after lower-casing every character.
bool equalToNoCase(const std::string& a, const std::string& b);
// A null text becomes the empty string.
inline std::string charToString(const char* text) { return text ? std::string(text) : std::string(); }

namespace typeUnsafe {
std::string FormatV(std::string format, va_list arguments);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace typeUnsafe

} // namespace QDR::Util::stdString
