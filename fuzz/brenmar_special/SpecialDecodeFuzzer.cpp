// Decodes any text as the coded special-document list into a buffer of a size the first byte
// chooses, and checks that coding a text and decoding it gives the text back but its last two
// tokens (the coder leaves fewer than 6 bits unwritten, the decoder fewer than 6 undecoded).

#include "Special.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = static_cast<int>(size - 1);
    std::vector<char> plain(size_t(data[0]) * 16);
    brm::special::DecodeData(text, plain.data(), length, static_cast<int>(plain.size()));

    // Text of digits and newlines only is covered by the token book.
    std::vector<char> digits(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        digits[size_t(i)] = data[1 + i] % 11 == 10 ? '\n' : char('0' + data[1 + i] % 11);
    std::vector<char> code(size_t(length) + 1), back(size_t(length) + 16);
    const int m = brm::special::EncodeData(digits.data(), code.data(), length, static_cast<int>(code.size()));
    const int n = brm::special::DecodeData(code.data(), back.data(), m, static_cast<int>(back.size()));
    if (n > length || n < length - 2 || (n > 0 && std::memcmp(back.data(), digits.data(), size_t(n)) != 0))
        std::abort();
    return 0;
}
