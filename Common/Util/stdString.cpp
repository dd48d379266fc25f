#include "Util/stdString.h"

#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

namespace QDR::Util::stdString {

std::vector<std::string> split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

unsigned int replace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return 0;
    size_t pos = text.find(from);
    if (pos == std::string::npos)
        return 0;
    // Built anew in one pass: replacing in place would move the rest of the text at every match.
    // The search resumes behind each match, as it would behind the inserted text.
    unsigned int count = 0;
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    do {
        out.append(text, copied, pos - copied);
        out += to;
        copied = pos + from.size();
        ++count;
        pos = text.find(from, copied);
    } while (pos != std::string::npos);
    out.append(text, copied, std::string::npos);
    text = std::move(out);
    return count;
}

std::string& trim(std::string& text, const std::string& characters) {
    size_t first = text.find_first_not_of(characters);
    if (first == std::string::npos) {
        text.clear();
        return text;
    }
    size_t last = text.find_last_not_of(characters);
    text = text.substr(first, last - first + 1);
    return text;
}

bool equalToNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

namespace typeUnsafe {

std::string FormatV(std::string format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    std::vector<char> buffer(256, 0);
    int needed = vsnprintf(buffer.data(), buffer.size(), format.c_str(), arguments);
    if (needed >= 256) {
        buffer.assign(static_cast<size_t>(needed) + 1, 0);
        vsnprintf(buffer.data(), buffer.size(), format.c_str(), copy);
    }
    va_end(copy);
    return std::string(buffer.data());
}

std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = FormatV(format ? format : "", arguments);
    va_end(arguments);
    return text;
}

} // namespace typeUnsafe
} // namespace QDR::Util::stdString
