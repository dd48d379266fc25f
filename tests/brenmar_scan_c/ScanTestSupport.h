#pragma once
// The one-call scan's state for the tests of its image steps: grey fronts and rears made from a
// printed E-13B code line, loaded into the pipeline's buffers, and the trace texts of a test.

#include "BrenmarTestSupport.h"
#include "E13bLines.h"
#include "FrontBitonal.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "SpecialProcessing.h"
#include "Trace.h"

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace brenmar::scantest {

using Bytes = std::vector<uint8_t>;

constexpr int kInk = 30, kPaper = 205;

// The code line of a check as the font prints it, scanned in grey (ink 30, paper about 205 with a
// little sensor noise) at 200 dpi, 1700 by 700 pixels.
inline Bytes GreyLine(const std::string& text, uint32_t seed = 1) {
    e13blines::Settings settings;
    settings.seed = seed;
    const Bytes plane = text.empty() ? e13blines::Record(settings.width, settings.height, 1, settings.dpi)
                                     : e13blines::Render(text, settings);
    const int w = settings.width, h = settings.height;
    const int64_t row = (w + 7) / 8;
    Bytes grey(8 + size_t(w) * size_t(h));
    *reinterpret_cast<KELDMemImage *>(grey.data()) =
        KELDMemImage{int16_t(w), int16_t(h), 8, int16_t(settings.dpi)};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool ink = (plane[8 + y * row + x / 8] >> (7 - x % 8)) & 1;
            grey[8 + size_t(y) * w + x] = uint8_t((ink ? kInk : kPaper) + int(rng() % 5) - 2);
        }
    return grey;
}

// A code line of digits the optical reader reads (the drawn symbols and "6" do not read yet): a
// nine-digit routing field, an account field and a serial number.
inline std::string DigitLine(uint32_t seed) {
    std::mt19937 rng(seed);
    const char digits[] = "012345789";
    auto field = [&](int n) {
        std::string f;
        for (int k = 0; k < n; ++k)
            f += digits[rng() % 9];
        return f;
    };
    return field(9) + "  " + field(10) + "  " + field(4);
}

// A blank grey page of the given size and resolution.
inline Bytes GreyBlank(int w, int h, int dpi) {
    Bytes grey(8 + size_t(w) * size_t(h), uint8_t(kPaper));
    *reinterpret_cast<KELDMemImage *>(grey.data()) = KELDMemImage{int16_t(w), int16_t(h), 8, int16_t(dpi)};
    return grey;
}

// The same image turned by 180 degrees.
inline Bytes Turned(Bytes grey) {
    std::reverse(grey.begin() + 8, grey.end());
    return grey;
}

inline const KELDMemImage* Head(const Bytes& b) {
    return reinterpret_cast<const KELDMemImage *>(b.data());
}

// A copy of the record in `image` (8-bit).
inline Bytes Copy(const KELDMemImage* image) {
    const size_t bytes = 8 + size_t(image->width) * size_t(image->height) * size_t(image->bitsPerPixel / 8);
    const uint8_t* p = reinterpret_cast<const uint8_t *>(image);
    return Bytes(p, p + bytes);
}

// The trace texts the library hands to the client's debug-text callback.
inline std::mutex gTraceMutex;
inline std::vector<std::string> gTraces;
inline int ReceiveTrace(uint64_t text) {
    std::lock_guard<std::mutex> lock(gTraceMutex);
    gTraces.emplace_back(reinterpret_cast<const char *>(uintptr_t(text)));
    return 0;
}

class ScanTest : public test::BrenmarTest {
protected:
    ScanTest() {
        Scanner(240);
        brm::KELDSetParam(2, 1);
        brm::KELDSetParam(6, 1);
        Release();
        brm::scan::SetItemHooks({});
        const brm::ImageCallBackEntry rows[] = {{brm::kDebugTextEvent, ReceiveTrace}};
        brm::test::SetCallbackRows(rows, 1);
        std::lock_guard<std::mutex> lock(gTraceMutex);
        gTraces.clear();
    }
    ~ScanTest() override {
        Release();
        brm::scan::SetItemHooks({});
        brm::special::ClearSpecialDocuments();
    }

    // The scanner type as the identification leaves it, in the library's state and parameter 167.
    static void Scanner(int type) {
        brm::test::SetScannerState({type, type, type, 1});
        brm::KELDSetParam(167, type);
        ASSERT_EQ(brm::KELDGetParam(167), type);
    }

    static brm::scan::ScanState& State() { return brm::scan::BRMScanState(); }

    // Frees the pipeline's buffers and resets its state.
    static void Release() {
        brm::scan::ScanState& s = State();
        std::free(s.pcBRMScanFront);
        std::free(s.pcBRMScanBack);
        std::free(s.pcBRMScanFrontBW);
        std::free(s.pcBRMScanFrontUV);
        s = brm::scan::ScanState{};
    }

    static void Load(KELDMemImage *&buffer, size_t& capacity, const Bytes& image) {
        ASSERT_TRUE(brm::scan::EnsureImageBuffer(buffer, capacity, image.size()));
        std::memcpy(buffer, image.data(), image.size());
    }
    static void LoadFront(const Bytes& image) { Load(State().pcBRMScanFront, State().frontCapacity, image); }
    static void LoadBack(const Bytes& image) { Load(State().pcBRMScanBack, State().backCapacity, image); }

    static void Magnetic(const std::string& line) {
        std::snprintf(State().szBRMMICR, sizeof State().szBRMMICR, "%s", line.c_str());
    }

    static int Count(const std::string& text) {
        std::lock_guard<std::mutex> lock(gTraceMutex);
        int n = 0;
        for (const std::string& t : gTraces)
            n += t.find(text) != std::string::npos;
        return n;
    }
};

// The decoded size, compression and count of black pixels of a bitonal TIFF.
struct TiffFacts {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0;
    long black = -1;
};
inline TiffFacts ReadTiff(const char* name) {
    TiffFacts f;
    TIFF* t = TIFFOpen(name, "r");
    if (t == nullptr)
        return f;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
    f.black = 0;
    for (uint32_t y = 0; y < f.height; ++y) {
        if (TIFFReadScanline(t, row.data(), y) < 0) {
            f.black = -1;
            break;
        }
        for (uint32_t x = 0; x < f.width; ++x)
            f.black += ((row[x / 8] >> (7 - x % 8)) & 1) == (photometric == PHOTOMETRIC_MINISWHITE);
    }
    TIFFClose(t);
    return f;
}

// Black pixels of a Group 4 TIFF; negative when the file is missing, unreadable or not Group 4.
inline long BlackPixels(const char* name) {
    const TiffFacts f = ReadTiff(name);
    return f.compression == COMPRESSION_CCITTFAX4 ? f.black : -2;
}

// Code lines of generated checks, without the blanks the reader may place differently.
inline std::string Digits(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != ' ')
            out += c;
    return out;
}

} // namespace brenmar::scantest
