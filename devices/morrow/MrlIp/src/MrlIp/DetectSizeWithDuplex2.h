#pragma once
// Size and slant of a document scanned on both sides at once with one lamp: each side shows a
// shadow along one edge only, the top edge on one image and the bottom edge on the other; the two
// are mirrored onto each other and fitted together.
#include "DetectSize3.h"

#include <memory>

namespace Mrl::Ip {

// One edge line per column (-1 none) and a counter per column.
class CEdge {
public:
    virtual ~CEdge() = default;
    virtual void init(int64_t width);
    virtual void normalize(int64_t xdpi, int64_t ydpi);
    int64_t getLeftEdge() const;
    int64_t getRightEdge() const;
    std::vector<int64_t> m_edge;
    std::vector<int64_t> m_count;
};

// The last lines of one image, one byte per column (the green sample of colour lines).
class CImgLineBuffer {
public:
    bool init(const CImg::tagIMGSET& image, int64_t capacity);
    void push(const unsigned char* line, int64_t step);
    const unsigned char* getLineFront(int64_t i) const; // by absolute line index
    void pop_front() { ++m_dropped; }
    int64_t received() const { return m_received; }
    int64_t queued() const { return m_received - m_dropped; }

    // Lines are this long, whole blocks of 32 bytes, zero beyond the width.
    int64_t stride() const { return m_stride; }

private:
    int64_t m_width = 0, m_stride = 0, m_capacity = 1;
    int64_t m_received = 0, m_dropped = 0;
    std::vector<unsigned char> m_ring;
};

class CEdgeFlt : public CEdge {
public:
    void init(int64_t width) override { CEdge::init(width); }
    virtual void init(const CImg::tagIMGSET& image);
    virtual void filterLine(const CImgLineBuffer& buffer, int64_t width, int64_t c, int64_t dark, int64_t contrast) = 0;
    virtual void noizegate(int64_t xdpi, int64_t ydpi);
    virtual int64_t getFltTrgDPI() const { return 150; }
    virtual int64_t getFltTopTrgDPI() const = 0;
    virtual int64_t getFltBottomTrgDPI() const = 0;
    virtual int64_t getFltLeftTrgDPI() const { return 0; }
    virtual int64_t getFltRightTrgDPI() const { return 0; }
    void inverse(int64_t total);
    // Before a run of lines: the columns the lines may change and the vector level. Counters
    // that may still change: every one but 0 (the second top filter: above 0). False when its
    // memory cannot be had.
    bool prepare(int64_t width, int level);
    bool liveCount(int64_t k) const { return m_liveAboveZero ? k > 0 : k != 0; }
    int64_t m_fx = 1, m_fy = 1, m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
    int64_t m_trim = 0;
    int64_t m_median = 1000;

protected:
    // One line's shadow test per 32 columns, then the rule on the columns it or a live counter
    // marks; `average` takes the mean of lines a and b.
    template <class Rule>
    void runColumns(const unsigned char* a, const unsigned char* b, const unsigned char* ref, int64_t dark,
                    int64_t contrast, Rule rule);
    int64_t m_columns = 0;
    int m_level = 0;
    bool m_liveAboveZero = false;
    std::vector<uint32_t> m_busy, m_shadow;
};

class CEdgeFlt_ShadowEdge : public CEdgeFlt {
public:
    void init(const CImg::tagIMGSET& image, int64_t millimetres);
    using CEdgeFlt::init;
    void trim(bool rising);
    virtual bool topKind() const = 0;
    void noizegate(int64_t xdpi, int64_t ydpi) override;
};

class CEdgeFlt_TopShadowEdge : public CEdgeFlt_ShadowEdge {
public:
    int64_t getFltTopTrgDPI() const override { return 5; }
    int64_t getFltBottomTrgDPI() const override { return 0; }
    bool topKind() const override { return true; }
    void filterLine(const CImgLineBuffer& buffer, int64_t width, int64_t c, int64_t dark, int64_t contrast) override;
};

class CEdgeFlt_TopShadowEdge2 : public CEdgeFlt_TopShadowEdge {
public:
    CEdgeFlt_TopShadowEdge2() { m_liveAboveZero = true; }
    int64_t getFltTopTrgDPI() const override { return 1; }
    void filterLine(const CImgLineBuffer& buffer, int64_t width, int64_t c, int64_t dark, int64_t contrast) override;
};

class CEdgeFlt_BtmShadowEdge : public CEdgeFlt_ShadowEdge {
public:
    int64_t getFltTopTrgDPI() const override { return 0; }
    int64_t getFltBottomTrgDPI() const override { return 5; }
    bool topKind() const override { return false; }
    void filterLine(const CImgLineBuffer& buffer, int64_t width, int64_t c, int64_t dark, int64_t contrast) override;
};

class CEdgeFlt_BtmShadowEdge2 : public CEdgeFlt_BtmShadowEdge {
public:
    int64_t getFltBottomTrgDPI() const override { return 1; }
    void filterLine(const CImgLineBuffer& buffer, int64_t width, int64_t c, int64_t dark, int64_t contrast) override;
};

class CDetectSizeWithDuplex2 {
public:
    struct tagOPTION {
        uint32_t dwSize; // 176
        uint32_t dwReserved;
        int64_t lReserved0[4];
        int64_t lReserved;
        int64_t lPaperLength;
        int64_t lTailMargin;
        int64_t lTopMargin;
        int64_t lLeftMargin;
        int64_t lRightMargin;
        int64_t lReserved1;
        int64_t lMargin;
        int64_t lTrimLength;
        int64_t lShift;
        uint8_t bSide;
        uint8_t reserved1[7];
        int64_t lContrastFront;
        int64_t lContrastBack;
        int64_t lDarknessFront;
        int64_t lDarknessBack;
        uint8_t bUseSecondSlant0;
        uint8_t bUseSecondSlant1;
        uint8_t bReverseFeed;
        uint8_t reserved2;
        uint32_t dwFilterFlags;
        int64_t lMedianParam;
    };
    static_assert(sizeof(tagOPTION) == 176 && offsetof(tagOPTION, lReserved) == 40 &&
                  offsetof(tagOPTION, lMargin) == 96 && offsetof(tagOPTION, lShift) == 112 &&
                  offsetof(tagOPTION, bSide) == 120 && offsetof(tagOPTION, lContrastFront) == 128 &&
                  offsetof(tagOPTION, lDarknessBack) == 152 && offsetof(tagOPTION, bUseSecondSlant0) == 160 &&
                  offsetof(tagOPTION, dwFilterFlags) == 164 && offsetof(tagOPTION, lMedianParam) == 168);
    using tagDETECTSIZEINFO = CDetectSize3::tagDETECTSIZEINFO;

    CDetectSizeWithDuplex2() = default;
    virtual ~CDetectSizeWithDuplex2() = default;

    int32_t Initialize(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2, const tagOPTION& option, bool swap);
    int32_t get_current_option(tagOPTION& option) const;
    int32_t first(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2) { return piece(image1, image2); }
    int32_t mid(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2) { return piece(image1, image2); }
    int32_t last(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2);
    int32_t result(tagDETECTSIZEINFO& info, const tagOPTION& option);

    // The filters' edges as they stand (after the result: cleaned, mirrored and normalised).
    const CEdgeFlt* filterA() const { return m_a.get(); }
    const CEdgeFlt* filterB() const { return m_b.get(); }
    const CEdge& holder(int i) const { return i == 1 ? m_holder1 : m_holder2; }
    int64_t linesReceived() const { return m_buffer1.received(); }

private:
    int32_t piece(const CImg::tagIMGSET& image1, const CImg::tagIMGSET& image2);
    int32_t runLine(const unsigned char* line1, const unsigned char* line2, int64_t step);
    int32_t resultFor(tagDETECTSIZEINFO& info, bool own);
    void fixEdge();
    void roll_back_result(tagDETECTSIZEINFO& info, int64_t width, bool shifted) const;
    bool calc_slant_core(const std::vector<int64_t>& edge, bool minSide, Mrl::tagPOINT& slant, int64_t from, int64_t to) const;
    void calc_slant_and_rect(tagDETECTSIZEINFO& internal, const std::vector<int64_t>& top,
                             const std::vector<int64_t>& bottom, bool useSecond);
    void calc_points(tagDETECTSIZEINFO& internal, const std::vector<int64_t>& top, const std::vector<int64_t>& bottom);
    void make_result(tagDETECTSIZEINFO& info, tagDETECTSIZEINFO& internal, int64_t width, bool useSecond, bool shifted);

    bool m_swap = false;
    bool m_initialized = false;
    bool m_fixed = false;
    tagOPTION m_option{};
    tagDETECTSIZEINFO m_info[2]{};
    std::unique_ptr<CEdgeFlt_ShadowEdge> m_a, m_b;
    CEdge m_holder1, m_holder2;
    CImg::tagIMGSET m_image1{}, m_image2{};
    CImgLineBuffer m_buffer1, m_buffer2;
    int64_t m_shift = 0;
    int64_t m_queue = 1;
    bool m_inverted = false;
    int64_t m_mm5 = 0, m_inset = 0;
    int64_t m_left = 0, m_right = 0, m_top = 0, m_bottom = 0;
    Mrl::tagPOINT m_slant{1, 0};
    // The filters' edges and counters as the lines left them: a result cleans them in place, so
    // strips after a result start again from these.
    std::vector<int64_t> m_rawEdgeA, m_rawCountA, m_rawEdgeB, m_rawCountB;
    void restoreCollected();
};

// The slant log: one line per logged slant, appended to "detectslant.log" in the debug folder
// when that file exists (checked once per process).
bool IsOutputSlantLog();
void OutputSlantData_ForDebug(const Mrl::tagPOINT& point);
void OutputSlantData_ForDebugDuplex(const Mrl::tagPOINT& point);
// The text of one log line, without its line feed.
std::string slantLogLine(const Mrl::tagPOINT& point);
// For tests: forget the check, so that the next slant checks the folder again.
void resetSlantLogForTesting();

} // namespace Mrl::Ip
