#include "Util/stdString.h"

#include <cctype>
#include <cstdio>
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
    unsigned int count = 0;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
        ++count;
    }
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
