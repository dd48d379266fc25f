// Merges and compares two code lines taken from the input: the merged text stays within its 80
// characters, a line merged with itself comes back unchanged, and a line agrees with itself.

#include "ItemRead.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\n');
    std::string first = input.substr(0, cut), second = cut == std::string::npos ? "" : input.substr(cut + 1);
    first = first.substr(0, std::strlen(first.c_str()));
    second = second.substr(0, std::strlen(second.c_str()));

    char merged[81 + 16];
    std::memset(merged, 0x5A, sizeof merged);
    const brm::CodeLineMerge counts = brm::MergeCodeLines(first.c_str(), second.c_str(), merged);
    if (strnlen(merged, 81) > 80 || merged[81] != 0x5A || counts.repairs < 0 || counts.leftovers < 0)
        std::abort();
    (void)brm::CodeLinesAgree(first.c_str(), second.c_str(), true);
    (void)brm::CodeLinesAgree(second.c_str(), first.c_str(), false);

    const brm::CodeLineMerge self = brm::MergeCodeLines(first.c_str(), first.c_str(), merged);
    if (self.repairs != 0 || self.leftovers != 0 || first.compare(0, 80, merged) != 0)
        std::abort();
    if (!brm::CodeLinesAgree(first.c_str(), first.c_str(), false))
        std::abort();
    return 0;
}
