// Renders the imprint step's font sheets from a TrueType font: one 8-bit grey BMP per font size
// and resolution, 16 by 8 cells of 40 by 40 pixels for the codes 32 to 159 in order, each glyph
// dark on white in the top left of its cell at the glyph size of its resolution. Codes 133 to 138
// hold the brackets ( ) [ ] { }; 127 to 132 and 139 to 159 stay blank.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 40;
constexpr int kColumns = 16;
constexpr int kRows = 8;

struct Sheet {
    const char* size;
    int dpi;
    int width;  // glyph width
    int height; // glyph height
};

// The imprint step's cell table.
constexpr Sheet kSheets[] = {
    {"small", 100, 10, 16}, {"small", 120, 10, 16}, {"small", 150, 13, 20}, {"small", 200, 16, 24},
    {"small", 240, 21, 32}, {"small", 300, 26, 40}, {"large", 100, 18, 16}, {"large", 120, 18, 16},
    {"large", 150, 20, 20}, {"large", 200, 24, 24}, {"large", 240, 32, 32}, {"large", 300, 40, 40},
};

unsigned long charOf(int code) {
    static const char brackets[] = "()[]{}";
    if (code >= 32 && code <= 126)
        return static_cast<unsigned long>(code);
    if (code >= 133 && code <= 138)
        return static_cast<unsigned long>(brackets[code - 133]);
    return 0;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

bool writeBmp(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height, int dpi) {
    const uint32_t offset = 54 + 1024, image = uint32_t(width * height);
    std::vector<uint8_t> out(offset + image, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, offset + image);
    put32(out, 10, offset);
    put32(out, 14, 40);
    put32(out, 18, uint32_t(width));
    put32(out, 22, uint32_t(height));
    put16(out, 26, 1);
    put16(out, 28, 8);
    put32(out, 34, image);
    const auto ppm = uint32_t(dpi * 10000 / 254);
    put32(out, 38, ppm);
    put32(out, 42, ppm);
    put32(out, 46, 256);
    for (int i = 0; i < 256; ++i)
        out[54 + 4 * i] = out[55 + 4 * i] = out[56 + 4 * i] = uint8_t(i);
    for (int y = 0; y < height; ++y)
        std::copy(pixels.begin() + y * width, pixels.begin() + (y + 1) * width,
                  out.begin() + offset + size_t(height - 1 - y) * width);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// The largest pixel size whose line height and advance fit the glyph box.
bool fitSize(FT_Face face, const Sheet& s) {
    for (int em = s.height; em > 2; --em) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) != 0)
            return false;
        const long line = (face->size->metrics.ascender - face->size->metrics.descender + 63) / 64;
        if (FT_Load_Char(face, 'M', FT_LOAD_DEFAULT) != 0)
            return false;
        const long advance = (face->glyph->advance.x + 63) / 64;
        if (line <= s.height && advance <= s.width)
            return true;
    }
    return false;
}

bool render(FT_Face face, const Sheet& s, const std::string& folder) {
    if (!fitSize(face, s))
        return false;
    const int width = kCell * kColumns, height = kCell * kRows;
    std::vector<uint8_t> pixels(size_t(width * height), 255);
    const long ascender = face->size->metrics.ascender / 64;
    for (int code = 32; code <= 159; ++code) {
        const unsigned long c = charOf(code);
        if (c == 0 || c == ' ')
            continue;
        if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0)
            return false;
        const FT_Bitmap& bm = face->glyph->bitmap;
        const int cellX = (code - 32) % kColumns * kCell, cellY = (code - 32) / kColumns * kCell;
        const int left = face->glyph->bitmap_left, top = int(ascender) - face->glyph->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row)
            for (unsigned col = 0; col < bm.width; ++col) {
                const int x = left + int(col), y = top + int(row);
                if (x < 0 || y < 0 || x >= s.width || y >= s.height)
                    continue;
                const uint8_t cover = bm.buffer[row * unsigned(bm.pitch) + col];
                uint8_t& p = pixels[size_t(cellY + y) * width + size_t(cellX + x)];
                p = uint8_t(255 - cover);
            }
    }
    const std::string name =
        folder + "/addonnt_" + s.size + "_0_" + std::to_string(s.dpi) + "x" + std::to_string(s.dpi) + ".bmp";
    return writeBmp(name, pixels, width, height, s.dpi);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <folder>\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "%s: cannot open the font %s\n", argv[0], argv[1]);
        return 1;
    }
    int result = 0;
    for (const Sheet& s : kSheets)
        if (!render(face, s, argv[2])) {
            std::fprintf(stderr, "%s: cannot render the %s sheet at %d dpi\n", argv[0], s.size, s.dpi);
            result = 1;
            break;
        }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}
