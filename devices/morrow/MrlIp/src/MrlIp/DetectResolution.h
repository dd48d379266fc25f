#pragma once
// The resolution detector's object: transitions along and between lines, gathered per cell.
#include "MrlIp/PageMeasures.h"

#include <cstdint>
#include <vector>

namespace Mrl::Ip::resolution {

struct RunState {
    uint8_t dir = 0; // 0 none, 1 rising, 2 falling
    int64_t r = 0;   // steps since the last transition
};

struct Counts {
    uint64_t edges = 0, w1 = 0, w2 = 0, w3 = 0;
};

} // namespace Mrl::Ip::resolution

class CDetectResolution {
public:
    int32_t Init(const tagDETECT_RESOLUTION_INFO* info);
    int32_t Process(const tagMRLIMAGEINFO* strip);
    void CalcResult();
    int32_t GetResult(tagDETECT_RESOLUTION_INFO* info);
    int32_t UnInit();
    bool Complete() const { return m_processed == m_lines; }

    // One line of the page (after the top margin, up to the lines to process).
    void LineProc(const unsigned char* line);
    // Keeps the previous line in the object's own buffer, so that the next strip is compared with
    // it whatever becomes of the caller's memory.
    void LineProcEnd();
    // With the debug flag set, one row of the edge picture per line into the debug buffer.
    void LineDebugProc(const unsigned char* line);
    // Nothing in the library sets the flag.
    void SetDebug(bool on) { m_debug = on; }
    const std::vector<unsigned char>& DebugBuffer() const { return m_debugBuffer; }

private:
    int32_t UnitInit(int64_t cell);
    void LineProcV(const unsigned char* line);
    void LineProcS(const unsigned char* line);
    void flush(bool vertical, const Mrl::Ip::resolution::Counts& c);

    int64_t m_n = 0, m_lines = 0, m_xres = 0, m_yres = 0, m_result = 0;
    int m_threshold = 30;
    int64_t m_factor = 1536;
    int64_t m_processed = 0;
    std::vector<unsigned char> m_prevBuffer;
    const unsigned char* m_prev = nullptr;
    std::vector<Mrl::Ip::resolution::RunState> m_pEdgeData;
    // Per cell, row by row: vertical and horizontal transitions, width-1, width <= 2 and width <= 3
    // runs.
    std::vector<uint64_t> m_cell[8];
    uint64_t m_totalEdges = 0, m_totalW1 = 0, m_totalW2 = 0, m_totalW3 = 0, m_totalV = 0, m_totalH = 0;
    int64_t m_ch = 0, m_cw = 0, m_cellRowLines = 0, m_cellRow = 0, m_across = 1, m_down = 1;
    int64_t m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, m_remaining = 0;
    int64_t m_cellCol = 0;
    bool m_debug = false;
    std::vector<unsigned char> m_debugBuffer;
};
