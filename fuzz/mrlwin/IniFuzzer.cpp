// Looks a key up with GetPrivateProfileInt in arbitrary file bytes (the first byte gives the key's
// length, the key follows) and compares the answer with a plain model of the lookup: the first line
// of at most 1,023 characters that starts with the key and continues with '=' and a decimal number,
// clamped to the int range.

#include "FuzzFile.h"
#include "QuietLog.h"

#include "MrlWin/MrlWin.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Model(const std::string& text, const std::string& key, int fallback) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string raw = text.substr(begin, end - begin);
        begin = end + 1;
        if (raw.size() > 1023)
            continue;
        const std::string line = raw.c_str();
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != '=')
            continue;
        const char* number = line.c_str() + key.size() + 1;
        char* stop = nullptr;
        errno = 0;
        const long long value = std::strtoll(number, &stop, 10);
        if (stop == number)
            continue;
        // strtoll also takes "+ 5"-like text only when a digit follows the sign directly, as the lookup does.
        return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
    }
    return fallback;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMrlWinLog();
    if (size == 0)
        return 0;
    const size_t keyLength = data[0] % 32 < size - 1 ? data[0] % 32 : size - 1;
    std::string key(reinterpret_cast<const char*>(data + 1), keyLength);
    key = key.c_str();
    const std::string text(reinterpret_cast<const char*>(data + 1 + keyLength), size - 1 - keyLength);
    const std::string& path = FuzzFilePath("ini-lookup");
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    const int answer = static_cast<int>(GetPrivateProfileInt("Section", key.c_str(), -77, path.c_str()));
    if (answer != Model(text, key, -77)) {
        std::fprintf(stderr, "ini lookup of '%s' answered %d, the model %d\n", key.c_str(), answer,
                     Model(text, key, -77));
        std::abort();
    }
    return 0;
}
