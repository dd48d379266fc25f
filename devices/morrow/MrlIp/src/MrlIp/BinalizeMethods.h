#pragma once
// The binarisation method objects: the fixed-slice base with its line loop, error diffusion, the
// colour and median methods, adaptive region, edge extraction and the doubled-resolution forms.
#include "EdgeFilters.h"
#include "MrlIp/Binalize.h"

#include <cstdint>
#include <memory>
#include <vector>

class CBFunc : public Mrl::detail::CMrlIP {
public:
    CBFunc() = default;
    ~CBFunc() override = default;
    using CMrlIP::Start;
    void Line() override;
    void Rect() override;
    virtual void SetDst(const tagMRLIMAGEINFO& dst);
    virtual void SetSrc(const tagMRLIMAGEINFO& src);
    virtual void SetSlice(const tagBINFUNCINFO& record);
    virtual void SetBInfo(const tagBINFUNCINFO& record);
    // 1 accepted, 0 refused (nothing written).
    virtual int Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record);
    // One line at the images' line addresses with the state held from the previous use.
    virtual long Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record);
    virtual long Rect(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record);
    // Whether `rows` source lines from the source's lYpos, and what they write from the destination's
    // lYpos, lie inside the two images in the layouts this method reads and writes.
    virtual bool Fits(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, long rows) const;

    int32_t currentSlice() const { return m_lCurSlice; }
    uint32_t lineCount() const { return m_dwLines; }

protected:
    // Layout of what the method reads and writes.
    virtual long SourceSamples() const { return 1; } // 1 gray, 3 colour
    virtual bool AnySourceSamples() const { return false; }
    virtual long OutputScale() const { return 1; }   // 2: two lines and two bits per source pixel
    // The fixed-slice line at `slice` (shared with the small-strip paths).
    void FixedLine(unsigned char* dst, const unsigned char* src, long width, int32_t slice) const;

    int64_t m_lSrcSync = 0;
    int64_t m_lDstSync = 0;
    unsigned char* m_pDst = nullptr;
    const unsigned char* m_pSrc = nullptr;
    int32_t m_lCurSlice = 128;
    int32_t m_lSliceFirst = 128;
    int32_t m_lSlice = 128;
    int64_t m_lWidth = 0;
    uint64_t m_lLines = 0;
    uint32_t m_dwLines = 0;
    uint32_t m_dwRGBOrder = 0;
    int64_t m_lXResolution = 300;
    int64_t m_lYResolution = 300;
};

// Two-dimensional error diffusion; the errors cross strips inside the object.
class CBFuncED : public CBFunc {
public:
    CBFuncED();
    ~CBFuncED() override { ReleaseLineBuffer(); }
    using CBFunc::Line;
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) override;
    long Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) override;
    void Line() override;
    // Grows the buffers to w pixels keeping the errors they hold; false when memory runs out.
    bool AllocLineBuffer(long w);
    void ReleaseLineBuffer();
    long capacity() const { return m_capacity; }

private:
    std::vector<int32_t> m_errorBlock; // capacity + 4; E starts 2 entries in
    std::vector<int32_t> m_values;     // capacity + 2
    long m_capacity = 0;
};

// One-dimensional error diffusion; no method number makes it.
class CBFuncEDOld : public CBFunc {
public:
    using CBFunc::Line;
    void Line() override;
};

class CBFuncASC : public CBFunc {
public:
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO&, const tagMRLIMAGEINFO&, const tagBINFUNCINFO&) override { return 0; }
};

class CBFuncLineAE : public CBFunc {
public:
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO&, const tagMRLIMAGEINFO&, const tagBINFUNCINFO&) override { return 0; }
};

// 24-bit colour to bilevel through a weighted gray value.
class CBFuncToMonoChrome : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) override;
    void Line() override;

protected:
    long SourceSamples() const override { return 3; }
    // Black decision for one pixel.
    virtual bool Dark(unsigned r, unsigned g, unsigned b) const;
};

// 24-bit colour to bilevel, black only where all three components are dark.
class CBFuncSonoko : public CBFuncToMonoChrome {
protected:
    bool Dark(unsigned r, unsigned g, unsigned b) const override;
};

// Threshold at the median of the 9 by 9 neighbourhood from the eight lines above and the current one.
class CBFuncMedian : public CBFunc {
public:
    CBFuncMedian();
    using CBFunc::Line;
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) override;
    long Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) override;
    void Line() override;
    static void Sort(int64_t* values, long n);
    size_t ringSize() const { return m_ring.size(); }

private:
    // Makes room for eight lines of the source's stride; false when memory runs out.
    bool EnsureRing(long sync, bool fresh);
    std::vector<unsigned char> m_ring;
};

// Threshold varying per 4 by 4 block from edge and texture measures.
class CBFuncAdaptRegion : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    void Line() override {}
    void Rect() override;

protected:
    bool AnySourceSamples() const override { return true; }
};

// Black 4 by 4 squares where the gray source has edges.
class CBFuncExtractEdge : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    void Line() override {}
    void Rect() override;

protected:
    bool AnySourceSamples() const override { return true; }
};

// Twice the width and height by pixel replication.
class CBFuncDouble : public CBFunc {
public:
    using CBFunc::Line;
    using CBFunc::Start;
    int Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) override;
    void Line() override;

protected:
    long OutputScale() const override { return 2; }
    // Bit pairs of one output line from a line and its horizontal in-between samples; every byte
    // of the line written whole.
    void PutLine(unsigned char* out, const unsigned char* s, const unsigned char* h) const;
};

class CBFuncDouble_Linear : public CBFuncDouble {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    void Line() override {}
    void Rect() override;
};

class CBFuncDouble_Cubic : public CBFuncDouble {
public:
    using CBFunc::Line;
    using CBFunc::Rect;
    void Line() override {}
    void Rect() override;
};

namespace Mrl::detail {

// The method object for a number of the handle form, or null (no such method). Throws std::bad_alloc.
std::unique_ptr<CBFunc> makeBinalizeMethod(uint32_t method);

// The weighted gray table of a component (0 red, 1 green, 2 blue) of the colour method.
const unsigned char* grayTable(int component);

// The fixed-slice line: the first width bits of dst, black where src is below slice; the other bits
// of a partial last byte keep their value.
void fixedSliceLine(unsigned char* dst, const unsigned char* src, long width, int32_t slice);

// Parameters of the adaptive-region method from the record's two slice levels.
struct AdaptParams {
    int32_t P1, P2, P3, P4, P5, P6;
};
AdaptParams adaptRegionParams(int32_t sliceFirst, int32_t slice);

// Measures of the 8 by 8 window at (x, y) of an 8-bit image.
struct BlockMeasure {
    uint32_t E, S, slice;
};
BlockMeasure blockMeasure(const unsigned char* pixels, long sync, long x, long y);

// An 8-bit gray strip of W by H pixels.
struct GrayView {
    const unsigned char* pixels;
    long sync, width, height;
};
// A 1-bit strip of the same size.
struct BitView {
    unsigned char* pixels;
    long sync;
    uint64_t size; // bytes from pixels on that the strip may write
};

// The adaptive-region driver; false on failure (last error to set: 14, or 8 when memory ran out in
// the run-length filter, the smoothing or the smoothed slices); `vector` chooses the vector line
// binarisation.
bool adaptRegionBin(const BitView& dst, const GrayView& src, const AdaptParams& p, bool vector, int32_t& error);

// The edge map of the edge-extraction method over a source of at least 8 by 8 pixels.
void extractEdgeMap(const BitView& dst, const GrayView& src, int32_t P1, int32_t P3, int32_t P4);

// Block stages on a grid of e by f codes (one byte per block), for tests.
void removeIsolateInfo(std::vector<unsigned char>& codes, long e, long f);
void strainEdge(std::vector<unsigned char>& codes, std::vector<unsigned char>& edgeSlice,
                std::vector<unsigned char>& mixedSlice, long e, long f);
void edgeCorrection(std::vector<unsigned char>& codes, long e, long f);
// The [1 2 1] by [1 2 1] smoothing in place.
void smooth121(unsigned char* pixels, long sync, long width, long height);
// The same from a source into an image of its size.
void smooth121(unsigned char* out, long outSync, const unsigned char* pixels, long sync, long width, long height,
               bool vector);
// The run-length filter on a bit grid (one byte per bit, row-major), in place.
void runLenFilter(std::vector<unsigned char>& bits, long width, long height);

} // namespace Mrl::detail
