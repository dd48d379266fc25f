#pragma once
// Case-blind text search over UTF-8 texts, code point by code point.

#include <string>
#include <string_view>

namespace QDR::LogViewer {

// The code points of a UTF-8 text, each lower-cased with towlower; a byte that does not begin a
// well-formed sequence stands for itself (as U+DC00 plus the byte, so it folds to nothing else).
std::u32string FoldCase(std::string_view utf8);
// The number of code points of a UTF-8 text, counted as FoldCase counts them.
size_t CodePointCount(std::string_view utf8);
// The text with each maximal part of an ill-formed UTF-8 sequence replaced by one U+FFFD (the
// practice Unicode recommends): every well-formed character of the line stays.
std::string ValidUtf8(std::string_view text);
// True when `text` contains `foldedNeedle` (a FoldCase result) ignoring case; an empty needle is
// never contained.
bool ContainsIgnoringCase(std::string_view text, const std::u32string &foldedNeedle);

} // namespace QDR::LogViewer
