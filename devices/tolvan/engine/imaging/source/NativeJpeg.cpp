#include "NativeJpeg.h"

#include "JpegCore.h"
#include "Lgrgb.h"
#include "NativeExtraction.h"

#include <climits>

using namespace tolvan::imaging;
using namespace tolvan::imaging::jpeg;

namespace {

constexpr long kJpegHeaderAndPalette = 1064;

int Check(tagBITMAPINFO* native, unsigned char quality, unsigned char** output) {
    if (quality < 1 || quality > 99)
        return -2;
    if (native == nullptr || output == nullptr)
        return -1;
    const int width = native->bmiHeader.biWidth, height = native->bmiHeader.biHeight;
    if (width <= 0 || height <= 0)
        return -5;
    // The colours of a line take neighbours up to three lines away.
    if (width < 7)
        return -5;
    return 0;
}

// Grey rows of a band, made from the native rows as the walk asks for them.
class NativeGreyRows {
public:
    NativeGreyRows(const tagBITMAPINFO* native, unsigned int phase)
        : m_Samples(reinterpret_cast<const unsigned char*>(native) + kJpegHeaderAndPalette),
          m_Width(native->bmiHeader.biWidth), m_Height(native->bmiHeader.biHeight), m_Phase(int(phase & 3)),
          m_Rows(static_cast<unsigned char*>(cmnMalloc(m_Width * 8))) {}
    ~NativeGreyRows() { cmnFree(m_Rows); }
    NativeGreyRows(const NativeGreyRows&) = delete;
    NativeGreyRows& operator=(const NativeGreyRows&) = delete;
    bool ok() const { return m_Rows != nullptr; }
    void Band(int top, int rows, const unsigned char** out) {
        for (int r = 0; r < rows; ++r) {
            unsigned char* row = m_Rows + long(r) * m_Width;
            GreyRow(m_Samples + long(m_Height - 1 - (top + r)) * m_Width, m_Width, m_Phase, row);
            out[r] = row;
        }
    }

private:
    const unsigned char* m_Samples;
    int m_Width;
    int m_Height;
    int m_Phase;
    unsigned char* m_Rows;
};

// Colour planes of a band: each pixel's grey value as luminance, and the chroma of each 2 x 2 group
// from its four pixels' colours (a group starting at column 0, 2 or width - 2 takes its first pixel's).
class NativeColourRows {
public:
    NativeColourRows(const tagBITMAPINFO* native, unsigned int phase)
        : m_Samples(reinterpret_cast<const unsigned char*>(native) + kJpegHeaderAndPalette),
          m_Width(native->bmiHeader.biWidth), m_Height(native->bmiHeader.biHeight), m_Phase(int(phase & 3)),
          m_Pixels(static_cast<LgrgbPixel*>(cmnMalloc(int(2 * m_Width * sizeof(LgrgbPixel))))) {}
    ~NativeColourRows() { cmnFree(m_Pixels); }
    NativeColourRows(const NativeColourRows&) = delete;
    NativeColourRows& operator=(const NativeColourRows&) = delete;
    bool ok() const { return m_Pixels != nullptr; }

    void Band(int top, ColourBand& band) {
        for (int r = 0; r < band.rows; r += 2) {
            const bool pair = r + 1 < band.rows;
            LgrgbPixel* upper = m_Pixels;
            LgrgbPixel* lower = pair ? m_Pixels + m_Width : m_Pixels;
            Reconstruct(top + r, upper, band.y(r));
            if (pair)
                Reconstruct(top + r + 1, lower, band.y(r + 1));
            unsigned char* cb = band.cb(r / 2);
            unsigned char* cr = band.cr(r / 2);
            for (int x = 0; x < m_Width; x += 2) {
                const int x1 = x + 1 < m_Width ? x + 1 : x;
                int red, green, blue;
                if (x == 0 || x == 2 || x == m_Width - 2) {
                    red = upper[x].r;
                    green = upper[x].g;
                    blue = upper[x].b;
                } else {
                    red = (upper[x].r + upper[x1].r + lower[x].r + lower[x1].r) >> 2;
                    green = (upper[x].g + upper[x1].g + lower[x].g + lower[x1].g) >> 2;
                    blue = (upper[x].b + upper[x1].b + lower[x].b + lower[x1].b) >> 2;
                }
                cb[x / 2] = static_cast<unsigned char>(ChromaU(red, green, blue));
                cr[x / 2] = static_cast<unsigned char>(ChromaV(red, green, blue));
            }
        }
    }

private:
    void Reconstruct(int imageRow, LgrgbPixel* pixels, unsigned char* luminance) const {
        const RowSamples s{m_Samples + long(m_Height - 1 - imageRow) * m_Width};
        for (int j = 0; j < m_Width; ++j) {
            pixels[j] = tolvan::imaging::Reconstruct(s, m_Width, j, (m_Phase + j) & 3);
            luminance[j] = static_cast<unsigned char>(pixels[j].y);
        }
    }

    const unsigned char* m_Samples;
    int m_Width;
    int m_Height;
    int m_Phase;
    LgrgbPixel* m_Pixels;
};

} // namespace

int ExtractGreyLevelJPEGFromL_GRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                                   unsigned int resolution, unsigned int phase) {
    if (const int refused = Check(native, quality, output))
        return refused;
    const int width = native->bmiHeader.biWidth, height = native->bmiHeader.biHeight;
    auto* buffer = OutputBuffer(kFixedBuffer);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, kFixedBuffer, kGreyHeader);
    NativeGreyRows rows(native, phase);
    if (!rows.ok())
        return -3;
    ComponentTables tables;
    LuminanceTables(quality, tables);
    GreyWalk(writer, width, height, tables, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteGreyHeader(writer.buffer(), quality, resolution, width, height);
    *output = writer.release();
    return int(kGreyHeader + count + 2);
}

int JPEGCompressionLGRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                         unsigned int resolution, unsigned int phase) {
    if (const int refused = Check(native, quality, output))
        return refused;
    const int width = native->bmiHeader.biWidth, height = native->bmiHeader.biHeight;
    auto* buffer = OutputBuffer(kFixedBuffer);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, kFixedBuffer, kColourHeader);
    ColourBand band(width);
    NativeColourRows rows(native, phase);
    if (!band.ok() || !rows.ok())
        return -3;
    ComponentTables luminance, chrominance;
    LuminanceTables(quality, luminance);
    ChrominanceTables(quality, chrominance);
    ColourWalk(writer, height, luminance, chrominance, band, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteColourHeader(writer.buffer(), quality, resolution, width, height);
    *output = writer.release();
    return int(kColourHeader + count + 2);
}

int JPEGCompressionLGRGB100DPI(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                               unsigned int resolution, unsigned int phase) {
    unsigned char* colour = nullptr;
    const int extracted = ExtractColorDibFromL_GRGB100DPI(native, &colour, phase);
    if (extracted <= 0)
        return extracted;
    const int result = JPEGCompressionColor(reinterpret_cast<tagBITMAPINFO*>(colour), quality, output, resolution);
    cmnFree(colour);
    return result;
}

int ExtractGreyLevelJPEG100DPIFromL_GRGB(tagBITMAPINFO* native, unsigned char quality, unsigned char** output,
                                         unsigned int resolution, unsigned int phase) {
    unsigned char* grey = nullptr;
    const int extracted = ExtractGreyLevelDibFromL_GRGB(native, &grey, resolution, phase);
    if (extracted <= 0)
        return extracted;
    const int result = JPEGCompression(reinterpret_cast<tagBITMAPINFO*>(grey), quality, output, resolution);
    cmnFree(grey);
    return result;
}
