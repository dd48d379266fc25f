#pragma once
// Size, slant and corners of a document on the background of a one-sided scan lit from one side:
// per column a border edge and a shadow edge, one at the top and the other at the bottom.
#include "DetectSize.h"
#include "InternalImg.h"
#include "MrlIp/SlantAndSize.h"

#include <array>
#include <vector>

namespace Mrl::Ip {

class CCalcEdge3 {
public:
    int32_t initialize(const CImg::tagIMGSET& page, const uint8_t thresholds[2], int64_t n, int64_t brightness,
                       bool shadowTop, int64_t cap);
    int32_t start() { return 0; }
    // One line of the page: its first byte, read with the page's pixel step. `upper`, where not
    // null, is the line compared with it (n - 1 lines up), in the same strip, read with step 1;
    // `keep` stores the line for the strips that follow.
    void search(const unsigned char* line, std::array<std::vector<int64_t>, 6>& arrays,
                const unsigned char* upper = nullptr, bool keep = true);
    int64_t step() const { return m_step; }
    int64_t lineDistance() const { return m_n; }
    int32_t end() { return 0; }
    int64_t compared() const { return m_compared; }

private:
    uint8_t m_t1 = 10, m_t2 = 50;
    int64_t m_n = 1;
    int64_t m_compared = 0;
    int64_t m_brightness = 100;
    int64_t m_cap = 0;
    int64_t m_ydpi = 0;
    int64_t m_r = 1;
    int64_t m_width = 0;
    int64_t m_step = 1;
    bool m_shadowTop = false;
    // The last n lines (one byte per column), kept past their strip.
    std::vector<unsigned char> m_ring;
    int64_t m_queued = 0;
    int64_t m_slot = 0;
    std::vector<int32_t> m_change, m_shade;
    // Per 32 columns: the columns whose counters may be set (the others are zero); the loud
    // columns of the line at hand.
    std::vector<uint32_t> m_live, m_loud;
    int m_vector = 0;
};

class CDetectSize3 {
public:
    struct tagOPTION {
        uint32_t dwSize; // 136
        uint32_t dwReserved;
        int64_t ptSensor1[2];
        int64_t ptSensor2[2];
        int64_t lReserved;
        int64_t lPaperLength;
        int64_t lTailMargin;
        int64_t lTopMargin;
        int64_t lLeftMargin;
        int64_t lRightMargin;
        int32_t lThreshold1;
        int32_t lThreshold2;
        int64_t lMargin;
        int64_t lLineDistance;
        int64_t lShadowLimit;
        int64_t lBrightness;
        uint32_t dwReserved2;
        uint8_t bShadowTop;
        uint8_t bUseSecondSlant;
        uint8_t reserved[2];
    };
    static_assert(sizeof(tagOPTION) == 136 && offsetof(tagOPTION, lReserved) == 40 &&
                  offsetof(tagOPTION, lRightMargin) == 80 && offsetof(tagOPTION, lThreshold1) == 88 &&
                  offsetof(tagOPTION, lMargin) == 96 && offsetof(tagOPTION, lBrightness) == 120 &&
                  offsetof(tagOPTION, bShadowTop) == 132);

    // The size detectors' one result record (corners bottom-left, bottom-right, top-right, top-left).
    using tagDETECTSIZEINFO = CDetectSize::tagDETECTSIZEINFO;

    CDetectSize3() = default;
    virtual ~CDetectSize3() = default;

    int32_t Initialize(const CImg::tagIMGSET& page, const tagOPTION& option);
    int32_t first(const CImg::tagIMGSET& strip) { return piece(strip); }
    int32_t mid(const CImg::tagIMGSET& strip) { return piece(strip); }
    int32_t last(const CImg::tagIMGSET& strip);
    virtual int32_t result(tagDETECTSIZEINFO& info, const tagOPTION& option);
    virtual int32_t result(const CImg::tagIMGSET& page, tagDETECTSIZEINFO& info, const tagOPTION& option);
    bool IsTooLongPaper() const;

    int64_t xdpi() const { return m_page.xdpi; }
    int64_t ydpi() const { return m_page.ydpi; }
    int64_t compared() const { return m_calc.compared(); }
    const std::array<std::vector<int64_t>, 6>& edges() const { return m_edges; }
    // What result decided: the sides agree, the slant came from the first edge.
    bool sidesAgree() const { return m_agree; }
    bool slantFromFirstEdge() const { return m_fromFirst; }

private:
    int32_t piece(const CImg::tagIMGSET& strip);
    void revise_edge_data();
    void revise_resolution();
    void revise_shadow_edge_data();
    void revise_border_edge_data();
    void remove_noize();
    bool calc_slant_and_width_core(int k, bool minSide, Mrl::tagPOINT& slant, int64_t& left, int64_t& right);
    void calc_slant_and_rect();
    void calc_rect();
    void top_and_bottom();
    void calc_points();
    void calc_intercept(int64_t out[6]);
    void calc_4points_core(const int64_t out[6]);
    void setCheckPoints();
    void make_result(tagDETECTSIZEINFO& info);
    void revise_result(tagDETECTSIZEINFO& info);
    bool check_inner_error(const tagDETECTSIZEINFO& info) const;
    bool check_image_length(const tagDETECTSIZEINFO& info) const;
    bool check_sensor_pos(const tagDETECTSIZEINFO& info) const;
    bool check_document_line() const;
    void roll_back_result(tagDETECTSIZEINFO& info) const;
    void roll_back_slant_result(tagDETECTSIZEINFO& info) const;
    void corners_from_rect(tagDETECTSIZEINFO& info) const;

    int kFirst() const { return m_option.bShadowTop ? 5 : 4; }
    int kSecond() const { return m_option.bShadowTop ? 4 : 5; }

    int64_t m_cm = 0, m_mm = 0;
    CImg::tagIMGSET m_received{}, m_page{}, m_revised{};
    Mrl::tagPOINT m_slant{1, 0}, m_s1{1, 0}, m_s2{1, 0};
    int64_t m_left = 0, m_bottom = 0, m_right = 0, m_top = 0;
    Mrl::tagPOINT m_pt[4]{};
    bool m_agree = false, m_fromFirst = true;
    std::array<std::vector<int64_t>, 6> m_edges;
    tagOPTION m_option{};
    CCalcEdge3 m_calc;
    Mrl::tagPOINT m_check[3]{};
    bool m_initialized = false;
    // The collected edges and scales as the strips left them: a result revises them in place,
    // so a later result or strip starts again from these.
    bool m_resulted = false;
    std::array<std::vector<int64_t>, 6> m_keptEdges;
    int64_t m_keptCm = 0, m_keptMm = 0;
    CImg::tagIMGSET m_keptRevised{};
    void restoreCollected();
};

} // namespace Mrl::Ip
