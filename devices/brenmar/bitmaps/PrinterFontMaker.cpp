// Writes the placeholder 12-dot printer font: 96 glyphs of 10 column words for the codes 0x20 to
// 0x7F, then 128 unused bytes. Each glyph is a box with the code's bits inside, one dot pair per
// bit, so every character prints as a distinct mark; a real printer needs the maker's font.

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <font file>\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> font(2048, 0);
    for (unsigned code = 0x21; code <= 0x7F; ++code) {
        uint16_t columns[10] = {};
        columns[1] = columns[8] = 0x0FFF >> 1; // the box sides, rows 0 to 10
        for (unsigned c = 2; c <= 7; ++c)
            columns[c] = 0x0001 | 0x0400; // top and bottom of the box
        for (unsigned bit = 0; bit < 7; ++bit)
            if (code >> bit & 1)
                columns[2 + bit % 6] |= static_cast<uint16_t>(3u << (2 + (bit / 6) * 4 + (bit % 2) * 2));
        for (unsigned c = 0; c < 10; ++c) {
            font[(code - 0x20) * 20 + 2 * c] = static_cast<uint8_t>(columns[c]);
            font[(code - 0x20) * 20 + 2 * c + 1] = static_cast<uint8_t>(columns[c] >> 8);
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(font.data(), 1, font.size(), out) != font.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
