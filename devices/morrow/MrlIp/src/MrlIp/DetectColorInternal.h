#pragma once
// The colour and gray tests' working parts, for the library and its tests.
#include "MrlIp/DetectColor.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Mrl::detail {

// Bits per sample times samples, exactly (no pair of 64-bit factors overflows it).
inline __int128 bitsPerPixel(const tagMRLIMAGEINFO& image) {
    return static_cast<__int128>(image.lBps) * image.lSpp;
}

// The built-in saturation tables 1, 2, 3: a pixel is colour when max - min > table[max].
const std::array<unsigned char, 256>& colorThresholdTable(int number);

// Window buffers above this many bytes fail as if memory ran out (0: no limit); for tests only.
void setWindowAllocationLimitForTesting(size_t bytes);

// Line window that paints colour pixels whose neighbours n / 2 lines above or below are dark.
class CStoreLine {
public:
    // half-height 0 means 5 lines; dark level 0 means 50.
    void option_init(const unsigned char* table, int64_t halfHeight, unsigned dark, uint32_t paint);
    // Feeds lines of 3 x width bytes; out(ctx, line) gets each output line. Throws -2 without memory.
    using Sink = void (*)(void* ctx, const unsigned char* line);
    // width: the strip's pixels per line; lineWidth: the window's (fixed at the first strip).
    void add(const unsigned char* first, long lines, long sync, long width, long lineWidth, Sink out, void* ctx);
    long length() const { return m_n; }

private:
    void start(long width);
    // The window's middle line with its fringes painted: the ring's own line when none is.
    const unsigned char* calc(long width);
    const unsigned char* m_table = nullptr;
    unsigned char m_spread = 255; // no pixel whose channels spread by this or less is colour
    long m_n = 5;
    unsigned m_dark = 50;
    uint32_t m_paint = 0;
    long m_width = -1;
    std::vector<unsigned char> m_ring; // n lines of 3 x width bytes
    std::vector<unsigned char> m_mid;
    long m_head = 0, m_fill = 0; // oldest slot and lines held
    bool m_started = false;
};

// Averaging reducer to the reduced page, with an optional fringe window in front.
class CMrlResCon {
public:
    // Throws -2 when a table or buffer cannot be made or the reduced size is 0.
    void init(int64_t width, int64_t height, int64_t xres, int64_t yres, int64_t rxres, int64_t ryres);
    void setWindow(const unsigned char* table, int64_t halfHeight, unsigned dark, uint32_t paint);
    void image(const tagMRLIMAGEINFO& strip);
    // Hands the reduced page over (the reducer keeps an empty buffer).
    void getResultImage(tagMRLIMAGEINFO& description, std::vector<unsigned char>& buffer);
    bool windowed() const { return m_windowed; }
    // Sums and quotients without the AVX2 forms (the same page).
    void setPlain(bool plain) { m_plain = plain; }

private:
    void addLine(const unsigned char* line, long width);
    // The line's first n samples into the 32-bit column sums.
    void addWideColumns(const unsigned char* line, long n);
    // The lines added since the last output line, summed per column, into the output pixels' sums.
    void flushColumns();
    template <typename T> void flushColumnsOf(const T* columns);
    static constexpr long kNarrowLines = 257; // lines whose sums of bytes fit 16 bits
    std::vector<int16_t> m_h, m_v;
    std::vector<uint32_t> m_columns;
    // The column sums in 16 bits, for pages whose output lines take at most kNarrowLines lines;
    // m_narrowPending: the pending lines are summed there.
    std::vector<uint16_t> m_narrow;
    bool m_narrowFits = false, m_narrowPending = false;
    long m_pendingLines = 0, m_pendingCols = 0;
    std::vector<long> m_ends; // one past each output pixel's closing column
    size_t m_cursor = 0;
    std::vector<unsigned char> m_result;
    long m_rw = 0, m_rh = 0, m_row = 0;
    std::vector<int32_t> m_sums, m_counts;
    tagMRLIMAGEINFO m_desc{};
    bool m_windowed = false, m_plain = false;
    CStoreLine m_window;
};

// Blackens runs of coloured pixels whose hue keeps turning one way; 1 done, 0 not 24-bit.
int halftoneColorGapFilter(tagMRLIMAGEINFO& image);

// Runs of pixelRun pixels colour under `table` in both `row` and `above` (3 x width bytes each),
// one run ending where the next begins; colourRuns passes over blocks in which no channels spread
// by more than `least`, the table's leastColourSpread.
unsigned leastColourSpread(const unsigned char* table);
uint32_t colourRunsPlain(const unsigned char* row, const unsigned char* above, long width,
                         const unsigned char* table, uint32_t pixelRun);
uint32_t colourRuns(const unsigned char* row, const unsigned char* above, long width, const unsigned char* table,
                    unsigned least, uint32_t pixelRun);

// Gray test parts.
int32_t compressWnd(unsigned char* buffer, long pitch, long lines, int n, int m);
int32_t extendWnd(unsigned char* buffer, long pitch, long lines, int n, int m);

struct GrayHistogramSettings {
    unsigned g = 160, white = 240, lower = 160, upper = 160;
    uint32_t noiseDivisor = 65536;
    int level = 2;
};
// Four bytes: dark low, dark high, light low, light high. Folds the histogram above white.
std::array<unsigned char, 4> detectHistgram(uint32_t histogram[256], const GrayHistogramSettings& s);

} // namespace Mrl::detail
