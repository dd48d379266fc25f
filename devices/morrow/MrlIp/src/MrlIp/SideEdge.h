#pragma once
// Slant, rectangle and corners of a bright paper on a dark background: the left and right end of
// the paper on every line and its first and last line in every column, collected strip by strip.
#include "MrlIp/SlantAndSize.h"

namespace Mrl::Ip {

class CDetectSlantAndSize_SideEdge {
public:
    struct tagOPTION {
        uint32_t dwSize;
        uint32_t dwReserved;
        int64_t sensorPos[4];
        int64_t paperSize[2];
        int64_t margin[4];
        int32_t lPaperLevel; // a pixel brighter than this is paper
        int32_t lReserved1;
        int64_t lReserved2;
        int64_t lMinRun;     // micrometres
        int64_t lSideMargin; // micrometres
        uint8_t reserved[8];
    };
    static_assert(sizeof(tagOPTION) == 128 && offsetof(tagOPTION, lPaperLevel) == 88 &&
                  offsetof(tagOPTION, lMinRun) == 104 && offsetof(tagOPTION, lSideMargin) == 112);

    static constexpr int kBlocks = 64;
    static constexpr int64_t kBlockLines = 1024;
    // Squared cosine scaled by 2^20 below which two side vectors count as perpendicular.
    static constexpr int64_t THRESHOLD_VERTICAL_COSINE = 28156;

    CDetectSlantAndSize_SideEdge();
    ~CDetectSlantAndSize_SideEdge();
    CDetectSlantAndSize_SideEdge(const CDetectSlantAndSize_SideEdge&) = delete;
    CDetectSlantAndSize_SideEdge& operator=(const CDetectSlantAndSize_SideEdge&) = delete;

    int32_t Initialize(const tagMRLIMAGEINFO* image, const tagOPTION* option);
    int32_t Image(const tagMRLIMAGEINFO* image);
    int32_t Line(const unsigned char* data);
    int32_t Calc(const tagOPTION* option);
    // rect: left, lower line, right, upper line; corners lower-left, lower-right, upper-right, upper-left.
    int32_t GetResult(int64_t rect[4], Mrl::tagPOINT* slant, Mrl::tagPOINT corners[4]) const;
    void GetInformation(tagOPTION* option) const;
    void Release();

    // The grey line analysis on the middle sample of 3-byte pixels (data from the side margin on);
    // the line's edges go to left and right, and the column runs follow the line as the line
    // counter has it. Line does not use it; -1 and -1 without data or before a colour page.
    void ColorLine(const unsigned char* data, int64_t& left, int64_t& right);

    int64_t lines() const { return m_lines; }
    int64_t xdpi() const { return m_xdpi; }
    int64_t ydpi() const { return m_ydpi; }
    // The per-line edges joined (the caller frees them with delete[]); null without memory.
    int64_t* CombineEdge(bool left) const;
    // Each column's first and last paper line, as of the last Calc.
    const int64_t* topLines() const { return m_top; }
    const int64_t* bottomLines() const { return m_bottom; }

private:
    int32_t AddAllocate();
    void GrayLine(const unsigned char* data, int64_t& left, int64_t& right);
    void ColorLine2(const unsigned char* data, int64_t& left, int64_t& right);
    // The side scans and the column runs of one line whose paper pixels are in m_paper.
    void ScanPaper(bool colour, int64_t& left, int64_t& right);
    // A column's paper run [start, last]: its first and last line once the run is long enough.
    void CloseRun(int64_t column, int64_t last);
    // Writes the runs still open into the column arrays.
    void SettleRuns();
    int64_t** GetEdgePointCore(bool left) { return left ? m_leftBlocks : m_rightBlocks; }

    int32_t CalcCore();
    int64_t CompressLine(int64_t* left, int64_t* right);
    void ReviseWorm(int64_t* left, int64_t* right, int64_t n);
    int32_t CalcSlant(int64_t* left, int64_t* right, int64_t n);
    void CalcRect(const int64_t* left, const int64_t* right, int64_t n);
    void CalcFourPoint(const int64_t* left, const int64_t* right);
    void SetFourPointFromRect();

    int64_t** m_leftBlocks = nullptr;
    int64_t** m_rightBlocks = nullptr;
    int64_t m_lines = 0;
    int64_t* m_top = nullptr;
    // Per column (from the side margin on) the first line of its current paper run, and a bit per
    // column set while it is in one; the paper bits of the line at hand.
    int64_t* m_runStart = nullptr;
    uint64_t* m_inRun = nullptr;
    uint64_t* m_paper = nullptr;
    // The last line already written to the column arrays by SettleRuns, -1 before.
    int64_t m_settled = -1;
    int m_vector = 0;
    int64_t* m_bottom = nullptr;
    int64_t m_width = 0, m_xdpi = 0, m_ydpi = 0, m_spp = 0, m_margin = 0, m_rv = 0;
    tagOPTION m_option{};
    Mrl::tagPOINT m_slant{1, 0};
    int64_t m_left = 0, m_lower = 0, m_right = 0, m_upper = 0;
    Mrl::tagPOINT m_points[4]{};
};

// Picks the slant from the four side vectors (top, left, bottom, right); leaves it when none fits.
void SelectSlantFromSquare(const Mrl::tagPOINT sides[4], Mrl::tagPOINT& slant);

} // namespace Mrl::Ip
