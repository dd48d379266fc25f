#pragma once
// The first-generation duplex size detector: the top shadow edge searched in one image and the
// bottom shadow edge in the other, each mirrored into the other image with the sensors' line
// offset, then one side's slant, rectangle and corners.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DetectSize.h"
#include "EdgeArrays.h"
#include "InternalImg.h"

namespace Mrl::Ip {

// The filters of this generation; the second generation has its own of the same names.
namespace duplex1 {

// Queued lines of one image, oldest first, numbered from the first line fed.
class CImgLineBuffer {
public:
    void init(const CImg::tagIMGSET& set);
    void push(const unsigned char* line) { m_lines.push_back(line); }
    void pop_front();
    // Copies the queued lines into memory of its own. May throw std::bad_alloc.
    void stackRemainImg();
    unsigned getPoint(long column, long line) const {
        return m_lines[static_cast<size_t>(line - m_popped)][column * m_step];
    }
    long queued() const { return static_cast<long>(m_lines.size()); }
    long popped() const { return m_popped; }
    long newest() const { return m_popped + queued() - 1; }

private:
    std::vector<const unsigned char*> m_lines;
    long m_popped = 0;
    long m_width = 0, m_step = 1;
    std::vector<unsigned char> m_own[2];
    int m_inUse = 0;
};

class CEdge {
public:
    virtual ~CEdge() = default;
    virtual void init(long width);
    // Square pixels: Y < X resamples the columns, X < Y scales the lines.
    virtual void normalize(long xdpi, long ydpi);
    long getLeftEdge() const;
    long getRightEdge() const;
    std::vector<long> m_edge;
    std::vector<long> m_count;
};

class CEdgeFlt : public CEdge {
public:
    using CEdge::init;
    // Block sizes and extents over the image's columns, from the target resolution and factors.
    void setup(const CImg::tagIMGSET& set);
    virtual void filter(const CImgLineBuffer& lines, long line, long dark, long contrast) = 0;
    // Runs of at most xdpi × 50 / 254 valid entries go.
    virtual void noizegate(long xdpi);
    virtual long getFltTrgDPI() const { return 150; }
    virtual long getFltTopTrgDPI() const = 0;
    virtual long getFltBottomTrgDPI() const = 0;
    virtual long getFltLeftTrgDPI() const { return 0; }
    virtual long getFltRightTrgDPI() const { return 0; }
    long m_bx = 1, m_by = 1;
    long m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
};

class CEdgeFlt_ShadowEdge : public CEdgeFlt {
public:
    using CEdgeFlt::init;
    // The filter set up over the image, with an end-trim length of millimetres at its y resolution.
    void init(const CImg::tagIMGSET& set, long millimetres) {
        setup(set);
        m_trim = edge_arrays::clamp64(edge_arrays::m128(millimetres, set.ydpi) * 10 / 254);
    }
    // Invalidates the ends' runs that move away from the page's top (upward) or bottom.
    void trim(bool upward);
    long m_trim = 0;
};

class CEdgeFlt_TopShadowEdge : public CEdgeFlt_ShadowEdge {
public:
    void filter(const CImgLineBuffer& lines, long line, long dark, long contrast) override;
    long getFltTopTrgDPI() const override { return 5; }
    long getFltBottomTrgDPI() const override { return 0; }
};

class CEdgeFlt_BtmShadowEdge : public CEdgeFlt_ShadowEdge {
public:
    void filter(const CImgLineBuffer& lines, long line, long dark, long contrast) override;
    long getFltTopTrgDPI() const override { return 0; }
    long getFltBottomTrgDPI() const override { return 5; }
};

} // namespace duplex1

class CDetectSizeWithDuplex {
public:
    struct tagOPTION {
        uint32_t dwSize;          // 160
        uint32_t dwReserved0;
        int64_t sensorPos[4];     // reserved
        int64_t paperSize[2];     // cx reserved; cy the length limit in lines (result time)
        int64_t margin[4];        // reserved; top, left, right margin of the fall-back (result time)
        int32_t edge_th[2];       // reserved
        int64_t side_length;      // corner margin M; negative: 1 mm at the front's x resolution
        int64_t edge_offset;      // end-trim length in millimetres; negative: 5
        int64_t duplex_offset;    // line offset s of the back sensor against the front sensor
        int64_t side;             // result time: 1 front, 0 back
        int64_t duplex_edge_th[2]; // top and bottom filter contrast; negative: 40
        int64_t duplex_br_th[2];   // top and bottom filter dark level; negative: 100
    };
    static_assert(sizeof(tagOPTION) == 160);
    static_assert(offsetof(tagOPTION, side_length) == 96 && offsetof(tagOPTION, duplex_offset) == 112);
    static_assert(offsetof(tagOPTION, side) == 120 && offsetof(tagOPTION, duplex_edge_th) == 128);
    static_assert(offsetof(tagOPTION, duplex_br_th) == 144);

    using tagDETECTSIZEINFO = CDetectSize::tagDETECTSIZEINFO;

    CDetectSizeWithDuplex() = default;
    virtual ~CDetectSizeWithDuplex() = default;
    CDetectSizeWithDuplex(const CDetectSizeWithDuplex&) = delete;
    CDetectSizeWithDuplex& operator=(const CDetectSizeWithDuplex&) = delete;

    // 0; 0x80000003 for a bad option, a resolution below 1 or images that disagree;
    // 0x80000002 without memory.
    int32_t Initialize(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back, const tagOPTION* option,
                       bool swap);
    int32_t first(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
    int32_t mid(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back) { return piece(front, back); }
    // 13 for a pair of which only one side has lines.
    int32_t last(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
    virtual int32_t result(tagDETECTSIZEINFO* info, const tagOPTION* option);

    const CImg::tagIMGSET& frontImage() const { return m_front; }
    const CImg::tagIMGSET& backImage() const { return m_back; }

private:
    struct SideResult {
        Mrl::tagPOINT slant{1, 0};
        long left = 0, right = 0, top = 0, bottom = 0;
        Mrl::tagPOINT C[4]{};
    };

    int32_t piece(const CImg::tagIMGSET& front, const CImg::tagIMGSET& back);
    void runLine(const unsigned char* firstLine, const unsigned char* secondLine);
    void fixEdge();
    Mrl::tagPOINT calc_slant(const std::vector<long>& top, long xdpi, long ydpi) const;
    void calc_rect(const std::vector<long>& top, const std::vector<long>& bottom, SideResult& r) const;
    void calc_points(const std::vector<long>& top, const std::vector<long>& bottom, long xdpi, long ydpi,
                     SideResult& r) const;
    void roll_back_result(tagDETECTSIZEINFO* info, long width, long lines) const;

    bool m_initialized = false;
    bool m_swap = false;
    bool m_fixed = false;
    tagOPTION m_option{};
    CImg::tagIMGSET m_front{}, m_back{};
    CImg::tagIMGSET m_first{}, m_second{};
    long m_M = 0;
    long m_noise = 0;       // slant noise length, front y resolution
    long m_s = 0;           // the back's lines behind the front's, as the option gives it
    long m_mirror = 0;      // the second image's lines behind the first's: s, negated with the images
    long m_dark[2]{}, m_contrast[2]{};  // top, bottom
    long m_W = 1;
    long m_lengthLimit = 0, m_top = 0, m_left = 0, m_rightMargin = 0;
    duplex1::CEdgeFlt_TopShadowEdge m_topFlt;     // on the second image
    duplex1::CEdgeFlt_BtmShadowEdge m_btmFlt;     // on the first image
    duplex1::CEdge m_secondBottom, m_firstTop;    // mirrored
    duplex1::CImgLineBuffer m_lines[2];           // first, second
    SideResult m_result[2];
};

} // namespace Mrl::Ip
