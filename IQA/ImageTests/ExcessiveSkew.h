#pragma once
// Test 11: how far the document is turned in a bitonal image, from the slopes of its two long
// edges, in hundredths of a degree (tenths in the old units).

#include "ImageTests/IQATestBaseClass.h"

#include <cmath>

class ExcessiveSkew : public IQATestBaseClass {
public:
    ExcessiveSkew();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;
    bool IsConvertingToOldUnits() const { return m_bOldUnits; }

    // The first row from `fromRow` toward `toRow` (both included) where the edge reaches column x:
    // on the left edge the row's left run is at least x, on the right edge its last document pixel
    // is at x or beyond; -1 when none.
    int32_t GetYFromX(int32_t x, const int32_t* frame, bool leftEdge, int32_t fromRow, int32_t toRow) const;

private:
    struct Point {
        int32_t x = -1, y = -1;
    };
    void TestBitonal();
    // The slope between rows found for two columns, 0 for a zero step.
    static double Slope(int32_t rowA, int32_t rowB, int32_t run) {
        return run == 0 ? 0.0 : std::abs(static_cast<double>(rowA - rowB) / static_cast<double>(run));
    }

    double m_Pi = 3.14159265359;
    int64_t m_NegativeLimit = 0;
    int64_t m_PositiveLimit = 0;
    bool m_bBottomOnly = false;
    bool m_bOldUnits = false;
    // Width and height of the image being measured.
    int32_t m_Width = 0, m_Height = 0;
};
