#pragma once
// The state of a background colour detection between the calls of one handle: the detected colour
// and band limits, and the region with its row-by-row shape.
#include "MrlIp/PageMeasures.h"

#include <cstdint>
#include <vector>

namespace COLOR_SATURATION_FUNC {
// ORs the marks of the pixels on an edge into `mask` (rows of (width + 7) / 8 bytes, most
// significant bit leftmost): each pair of neighbours, across or down, whose samples differ by more
// than `threshold` summed over the channels. 13 for a null mask or image, else 0.
int32_t GetEdgeImage(unsigned char* mask, const tagMRLIMAGEINFO* image, int32_t threshold);
// The same marks in a new zeroed mask, freed with std::free; null for an image the painting could
// not take, or without memory.
unsigned char* GetEdgeImage(const tagMRLIMAGEINFO* image, int32_t threshold);
// Clears the set bits that have no set neighbour across, then those with none above or below; 0
// for a null mask, else 1.
int32_t EraseIsolatedPoint(unsigned char* mask, long bpr, long rows);
// Peak, lower and upper limit of the dominant band of a 256-level histogram, or 8193 when it has
// none (13 for a null argument).
uint32_t DetectBrightnessHistgram(const uint32_t* count, int* peak, int* lower, int* upper);
} // namespace COLOR_SATURATION_FUNC

class CColorSaturation {
public:
    uint32_t Init(const tagCOLOR_SATURATION_INFO* info);
    // Forgets the colour, the limits, the detection, the region and the reserved level; the edge
    // threshold and the shape lists stay. Always 1.
    int32_t UnInit();
    uint32_t DetectBackGround(const tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info);
    uint32_t PaintBackGround(tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info);
    bool Detected() const { return m_detected != 0; }

private:
    // One region row's columns [left, right); rows of the region counted from its first.
    uint32_t MakeShape(long W, long H);
    void appendSegment(Mrl::tagPOINT a, Mrl::tagPOINT b, std::vector<int64_t>& list, long H) const;
    void rowRange(size_t k, long W, long& left, long& right) const;
    long firstRow() const;
    long endRow(long H) const;

    uint32_t m_color = 0, m_lower = 0, m_upper = 0;
    Mrl::tagPOINT m_lt{}, m_rt{}, m_lb{}, m_rb{};
    std::vector<int64_t> m_Shape_Left, m_Shape_Right;
    // The page width the shape was made for, and the page rows it lists.
    long m_shapeWidth = 0, m_shapeRows = 0;
    int32_t m_region = 0;
    int32_t m_reservedLevel = 40, m_edgeThreshold = 12;
    uint32_t m_detected = 0;
};
