#pragma once
// The first-generation paper-size detector: top and bottom edges collected column by column over
// strips, then fitted to the document's slant, bounding rectangle and corners.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EdgePointsInternal.h"
#include "InternalImg.h"
#include "MrlIp/RotateImage.h"

namespace Mrl::Ip {

// Edge points of a page, line pair by line pair at the comparison distance.
class CCalcEdge {
public:
    // 0, or 0x80000002 when memory runs out.
    int32_t initialize(const CImg::tagIMGSET& set, int t0, int t1, long n);
    void start() {}
    // One line of the searched plane: width samples, step bytes apart. May throw std::bad_alloc.
    void search(const unsigned char* line, long step, long* const edges[4]);
    // Keeps the window's lines beyond the caller's strip. May throw std::bad_alloc.
    void end();
    long compared() const { return m_compared; }

private:
    int m_t0 = 10, m_t1 = 50;
    long m_n = 1;
    long m_compared = 0;
    long m_width = 0, m_ydpi = 0;
    long m_step = 1;
    std::vector<const unsigned char*> m_window;  // oldest first
    std::vector<unsigned char> m_ring[2];
    int m_ringInUse = 0;
    std::vector<uint32_t> m_run;
};

class CDetectSize {
public:
    struct tagOPTION {
        uint32_t dwSize;          // 120
        uint32_t dwReserved0;
        int64_t sensorPos[4];     // two reference points x, y; negative: none
        int64_t paperSize[2];     // cx reserved; cy the length limit in lines (result time)
        int64_t margin[4];        // reserved; top, left, right margin of the fall-back (result time)
        int32_t edge_th[2];       // T0, T1; negative: 10, 50
        int64_t length_x;         // corner margin J; negative: 1 mm
        int64_t length_y;         // comparison distance n; below 1: 1 mm
        uint32_t dwMode;          // 0x10000: examine strips whose first line is uniform
        uint32_t dwReserved1;
    };
    static_assert(sizeof(tagOPTION) == 120);
    static_assert(offsetof(tagOPTION, paperSize) == 40 && offsetof(tagOPTION, margin) == 56);
    static_assert(offsetof(tagOPTION, edge_th) == 88 && offsetof(tagOPTION, length_x) == 96);
    static_assert(offsetof(tagOPTION, dwMode) == 112);

    struct tagDETECTSIZEINFO {
        uint32_t dwSize;          // 120
        uint32_t dwReserved;
        Mrl::tagPOINT P[4];
        Mrl::tagPOINT slant;
        int64_t left, bottom, right, top;
    };
    static_assert(sizeof(tagDETECTSIZEINFO) == 120);
    static_assert(offsetof(tagDETECTSIZEINFO, slant) == 72 && offsetof(tagDETECTSIZEINFO, left) == 88);

    static constexpr uint32_t kModeUniformStrips = 0x10000;

    // Bytes from one line of a strip to the next: its sync, else its packed width.
    static long line_pitch(const CImg::tagIMGSET& s) { return s.sync != 0 ? s.sync : s.bpp == 24 ? s.width * 3 : s.width; }

    // The records a result call takes, checked: both of their size; the option's length limit and
    // top, left and right margins, clamped to 32 bits, into the four values.
    template <class Option>
    static bool read_result_option(const tagDETECTSIZEINFO* info, const Option* option, long& lengthLimit, long& top,
                                   long& left, long& rightMargin) {
        if (info == nullptr || info->dwSize != sizeof(tagDETECTSIZEINFO) || option == nullptr ||
            option->dwSize != sizeof(Option))
            return false;
        lengthLimit = clamp32(option->paperSize[1]);
        top = clamp32(option->margin[1]);
        left = clamp32(option->margin[2]);
        rightMargin = clamp32(option->margin[3]);
        return true;
    }

    // The upright rectangle within the margins over `lines` lines of a page `width` wide, as a result.
    static void roll_back_rect(tagDETECTSIZEINFO* info, long marginLeft, long marginTop, long marginRight, long width,
                               long lines);

    CDetectSize() = default;
    virtual ~CDetectSize() = default;
    CDetectSize(const CDetectSize&) = delete;
    CDetectSize& operator=(const CDetectSize&) = delete;

    // 0; 0x80000003 for a bad option or resolution; 0x80000002 without memory or width.
    int32_t Initialize(const CImg::tagIMGSET& set, const tagOPTION* option);
    int32_t first(const CImg::tagIMGSET& strip) { return piece(strip); }
    int32_t mid(const CImg::tagIMGSET& strip) { return piece(strip); }
    int32_t last(const CImg::tagIMGSET& strip);
    virtual int32_t result(tagDETECTSIZEINFO* info, const tagOPTION* option);
    virtual int32_t result(const CImg::tagIMGSET& image, tagDETECTSIZEINFO* info, const tagOPTION* option);

    // The page as given at initialisation (pixels not kept).
    const CImg::tagIMGSET& image() const { return m_page; }
    bool IsTooLongPaper() const;
    long linesCompared() const { return m_edge.compared(); }
    const std::vector<long>& edge(int k) const { return m_E[k]; }

protected:
    int32_t piece(const CImg::tagIMGSET& strip);
    void revise_edge_data();
    void calc_slant();
    void calc_rect();
    void calc_points();
    void make_result(tagDETECTSIZEINFO* info);
    bool revise_result(const tagDETECTSIZEINFO* info) const;
    void roll_back_result(tagDETECTSIZEINFO* info) const;

    long m_cm = 0;               // one centimetre in working columns
    long m_J = 0;
    long m_n = 1;
    CImg::tagIMGSET m_page{};
    CImg::tagIMGSET m_work{};
    CImg::tagIMGSET m_workFit{};  // the working geometry once the edges are revised
    std::vector<long> m_E[4];
    std::vector<long> m_E2fit;   // the top edge as the fit trims and filters it
    tagOPTION m_option{};
    long m_lengthLimit = 0, m_top = 0, m_left = 0, m_rightMargin = 0;
    Mrl::tagPOINT m_slant{1, 0};
    long m_rcLeft = 0, m_rcRight = 0, m_rcTop = 0, m_rcBottom = 0;
    Mrl::tagPOINT m_C[4]{};
    Mrl::tagPOINT m_pre[4]{};    // C1, C3, C4 before the margin (index 1 unused)
    CCalcEdge m_edge;
    bool m_uniformStrips = false;
    bool m_initialized = false;
    bool m_revised = false;
};

// The variant that answers with extreme edge points and no slant.
class CDetectSize2 : public CDetectSize {
public:
    using CDetectSize::result;
    int32_t result(tagDETECTSIZEINFO* info, const tagOPTION* option) override;
};

// Whether a strip's first line is uniform.
bool is_artful_image(const CImg::tagIMGSET& set);
bool is_artful_image_gray(const CImg::tagIMGSET& set);
bool is_artful_image_color(const CImg::tagIMGSET& set);

} // namespace Mrl::Ip
