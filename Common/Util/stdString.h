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
// The six white-space characters: blank, tab, newline, vertical tab, form feed, return.
inline constexpr const char* whiteSpace = " \t\n\v\f\r";
inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// A copy without white space at either end.
inline std::string trimWhite(std::string text) { return trim(text, whiteSpace); }
// Whether the text begins with the prefix.
inline bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
// Equal after lower-casing every character.
bool equalToNoCase(const std::string& a, const std::string& b);
// A null text becomes the empty string.
inline std::string charToString(const char* text) { return text ? std::string(text) : std::string(); }

namespace typeUnsafe {
std::string FormatV(std::string format, va_list arguments);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
} // namespace typeUnsafe

} // namespace QDR::Util::stdString
