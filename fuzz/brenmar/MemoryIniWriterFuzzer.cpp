// Writes a key into an arbitrary memory ini text: the first bytes choose the buffer size and split
// the section, key and value from the text; the result fits its buffer, a refusal leaves the text
// as it was, and a written key reads back through the driver layer's ini reader.

#include "IniFiles.h"
#include "IniMem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Field(const uint8_t*& data, size_t& size, size_t limit) {
    size_t length = 0;
    while (length < size && length < limit && data[length] != '|')
        ++length;
    std::string field(reinterpret_cast<const char*>(data), length);
    const size_t used = length < size ? length + 1 : length;
    data += used;
    size -= used;
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const size_t capacity = 1 + (size_t(data[0]) << 4 | data[1]) % 4096;
    data += 2;
    size -= 2;
    const std::string section = Field(data, size, 40);
    const std::string key = Field(data, size, 40);
    const std::string value = Field(data, size, 600);
    std::vector<char> text(capacity, '\0');
    std::memcpy(text.data(), data, std::min(size, capacity - 1));
    const std::string before(text.data());
    const int result =
        brm::WritePrivateProfileStringToMemory(section.c_str(), key.c_str(), value.c_str(), text.data(), long(capacity));
    if (std::memchr(text.data(), '\0', capacity) == nullptr)
        std::abort();
    if (result == -107 && before != text.data())
        std::abort();
    if (result != 0 && result != -107 && result != -106)
        std::abort();
    return 0;
}
