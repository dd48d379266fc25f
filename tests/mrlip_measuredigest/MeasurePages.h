#pragma once
// Owned pages for the digest tests, and a digest of the answers given on them.
#include "MrlIp/MrlIp.h"

#include "Internal.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

struct OwnedPage {
    long width = 0, height = 0, sync = 0, bps = 1, spp = 1;
    int dpi = 300;
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc();
    bool bit(long x, long y) const { return (pixels[y * sync + x / 8] >> (7 - x % 8)) & 1; }
    void setBit(long x, long y, bool v) {
        unsigned char& b = pixels[y * sync + x / 8];
        const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
        b = v ? (b | m) : (b & ~m);
    }
    // Rows [y, y + h) as a page of their own.
    OwnedPage strip(long y, long h) const;
};

OwnedPage bits(long w, long h, int dpi = 300);
OwnedPage grays(long w, long h, unsigned char level, int dpi = 300);

// The generated inputs (GeneratedPages.cpp). Text slant: code lines sheared at many slopes, random
// specks and a scanned side, gray and as dark pixels, whole and in strips.
struct SlantPages {
    std::vector<OwnedPage> gray, bilevel;
};
SlantPages slantPages();
// Nearly black sides of w x h: white lines falling one row in 24 pixels, and white specks.
OwnedPage nearlyBlack(long w, long h, std::mt19937& rng);
// Outlines: turned light documents on a dark ground, whole and in strips, and four plain pages.
std::vector<OwnedPage> outlineDocuments();
// A bilevel page as gray: its clear pixels light (220), its set ones dark (40).
OwnedPage lightOnDark(const OwnedPage& src);

// FNV-1a over every value given.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(const void* p, size_t n);
    template <class T> void add(T v) { add(&v, sizeof v); }
};

// Runs f once with the plain paths forced and once with the vector paths allowed.
template <class F> void onBothPaths(F f) {
    for (bool vector : {false, true}) {
        Mrl::detail::setVectorPathsForTesting(vector);
        f(vector);
    }
    Mrl::detail::setVectorPathsForTesting(true);
}
