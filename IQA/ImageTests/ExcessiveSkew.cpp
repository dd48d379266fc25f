#include "ImageTests/ExcessiveSkew.h"

#include "Logging/IQACallLogger.h"
#include "Support/IniFile.h"

#include <cmath>
#include <cstdlib>
#include <utility>

ExcessiveSkew::ExcessiveSkew() : IQATestBaseClass(11) {
    SetIdentity("Excessive Skew", "ExcessiveSkew", "This test checks for document framing errors.", 2);
    m_ResultNames[2] = "Angle";
}

bool ExcessiveSkew::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "ExcessiveSkew::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return false;
    m_bOldUnits = false;
    int64_t negative = ReadOption("Maximum Negative Angle");
    if (negative != -1) {
        m_bOldUnits = true;
    } else {
        negative = ReadOption("Maximum Negative Angle In Hundredths Of Degrees");
        if (negative == -1) {
            LogParameterNotSet("Maximum Negative Angle");
            return false;
        }
    }
    m_NegativeLimit = -std::llabs(negative);
    m_PositiveLimit = ReadOption(m_bOldUnits ? "Maximum Positive Angle" : "Maximum Positive Angle In Hundredths Of Degrees");
    if (m_PositiveLimit == -1) {
        LogParameterNotSet("Maximum Positive Angle");
        return false;
    }
    m_bBottomOnly = m_pOptionFile != nullptr && m_pOptionFile->GetBool(m_SectionName, "Test Bottom Only", false);
    m_bEnabled = true;
    return true;
}

bool ExcessiveSkew::ExecuteTest() {
    TestCallLogger call(m_pLog, "ExcessiveSkew::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

int32_t ExcessiveSkew::GetYFromX(int32_t x, const int32_t* frame, bool leftEdge, int32_t fromRow,
                                 int32_t toRow) const {
    if (frame == nullptr)
        return -1;
    const int32_t direction = toRow >= fromRow ? 1 : -1;
    for (int32_t row = fromRow;; row += direction) {
        // Rows outside the image are passed over.
        if (row >= 0 && row < m_Height) {
            const bool reached = leftEdge ? frame[row] >= x : m_Width - frame[row] > x;
            if (reached)
                return row;
        }
        if (row == toRow)
            return -1;
    }
}

void ExcessiveSkew::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    if (!record->GetHorizontalPixelCounts(-1))
        return;
    m_Width = static_cast<int32_t>(record->GetImageWidthInPixels());
    m_Height = static_cast<int32_t>(record->GetImageHeightInPixels());
    const int64_t leftMinimum = record->GetFramePixelsLeft(), rightMinimum = record->GetFramePixelsRight();
    const int32_t* left = record->GetFramePixelsArrayLeft();
    const int32_t* right = record->GetFramePixelsArrayRight();
    if (left == nullptr || right == nullptr)
        return;
    const int32_t width = m_Width, height = m_Height;

    // Six points of the outline: first rows with a document pixel from the top and from the bottom,
    // and the rows of the leftmost and rightmost document pixels.
    Point lFirst, lSecond, lThird, rFirst, rSecond, rThird;
    for (int32_t y = 0; y < height; ++y) {
        if (!m_bBottomOnly && lFirst.y < 0 && left[y] != width)
            lFirst = {left[y], y};
        if (lSecond.y < 0 && left[y] == leftMinimum)
            lSecond = {left[y], y};
        if (!m_bBottomOnly && rFirst.y < 0 && right[y] != width)
            rFirst = {width - 1 - right[y], y};
    }
    for (int32_t y = height - 1; y >= 0; --y) {
        if (lThird.y < 0 && left[y] != width)
            lThird = {left[y], y};
        if (rSecond.y < 0 && right[y] == rightMinimum)
            rSecond = {width - 1 - right[y], y};
        if (rThird.y < 0 && right[y] != width)
            rThird = {width - 1 - right[y], y};
    }
    if (lSecond.y < 0 || lThird.y < 0 || rSecond.y < 0 || rThird.y < 0 ||
        (!m_bBottomOnly && (lFirst.y < 0 || rFirst.y < 0)))
        return;

    // An upright document's top and bottom rows start and end near its leftmost and rightmost
    // points; a turned one's reach its far corners.
    const int32_t half = (rSecond.x - lSecond.x) / 2;
    bool straight = lThird.x - lSecond.x < half && rSecond.x - rThird.x < half;
    if (!m_bBottomOnly)
        straight = straight && lFirst.x - lSecond.x < half && rSecond.x - rFirst.x < half;
    if (straight) {
        m_ResultValues[1] = 2;
        return;
    }

    auto square = [](int64_t a, int64_t b) { return a * a + b * b; };
    int64_t upperLeft = m_bBottomOnly ? 0 : square(lFirst.x - lSecond.x, lSecond.y - lFirst.y);
    int64_t lowerLeft = square(lThird.x - lSecond.x, lThird.y - lSecond.y);
    if (lFirst.x == lSecond.x)
        upperLeft = lowerLeft = 0;
    int64_t upperRight = m_bBottomOnly ? 0 : square(rFirst.x - rSecond.x, rSecond.y - rFirst.y);
    int64_t lowerRight = square(rThird.x - rSecond.x, rThird.y - rSecond.y);
    if (rSecond.x == rFirst.x)
        upperRight = lowerRight = 0;
    const bool negative = m_bBottomOnly ? lowerLeft > lowerRight : upperLeft < lowerLeft || lowerRight < upperRight;

    double slopes[7] = {};
    auto row = [&](int32_t x, bool leftEdge, int32_t from, int32_t to) {
        return GetYFromX(x, leftEdge ? left : right, leftEdge, from, to);
    };
    if (!negative && !m_bBottomOnly) {
        // Upper-left edge, from the leftmost point toward the first row's point.
        const int32_t f = lSecond.x + static_cast<int32_t>(0.1 * (lFirst.x - lSecond.x));
        const int32_t g = std::abs(f - lFirst.x) / 5;
        const int32_t c = row(f, true, lSecond.y, lFirst.y);
        slopes[0] = Slope(c, lFirst.y, lFirst.x - f);
        for (int k = 0; k < 3; ++k) {
            const int32_t i = row(f + k * g, true, c, lFirst.y);
            const int32_t j = row(f + (k + 3) * g, true, i, lFirst.y);
            slopes[k + 1] = Slope(i, j, 3 * g);
        }
    }
    if (negative && !m_bBottomOnly) {
        // Upper-right edge, from the first row's point toward the rightmost point.
        const int32_t f = rSecond.x - static_cast<int32_t>(0.1 * (rSecond.x - rFirst.x));
        const int32_t g = std::abs(f - rFirst.x) / 5;
        const int32_t y1 = row(f, false, rFirst.y, rSecond.y);
        slopes[0] = Slope(rFirst.y, y1, rFirst.x - f);
        for (int k = 0; k < 3; ++k) {
            const int32_t x = rFirst.x + k * g;
            const int32_t i = row(x, false, rFirst.y, rSecond.y);
            const int32_t j = row(x + 3 * g, false, i, rSecond.y);
            slopes[k + 1] = Slope(i, j, 3 * g);
        }
    }
    if (!negative) {
        // Lower-right edge, from the last row's point toward the rightmost point.
        const int32_t f = rSecond.x - static_cast<int32_t>(0.1 * (rSecond.x - rThird.x));
        const int32_t g = std::abs(f - rThird.x) / 5;
        for (int k = 0; k < 3; ++k) {
            const int32_t x = rThird.x + k * g;
            const int32_t i = row(x, false, rThird.y, rSecond.y);
            const int32_t j = row(x + 3 * g, false, i, rSecond.y);
            slopes[k + 4] = Slope(i, j, 3 * g);
        }
    } else {
        // Lower-left edge, from the leftmost point toward the last row's point.
        const int32_t f = lSecond.x + static_cast<int32_t>(0.1 * (lThird.x - lSecond.x));
        const int32_t g = std::abs(lThird.x - f) / 5;
        const int32_t c = row(f, true, lSecond.y, lThird.y);
        for (int k = 0; k < 3; ++k) {
            const int32_t i = row(f + k * g, true, c, lThird.y);
            const int32_t j = row(f + (k + 3) * g, true, i, lThird.y);
            slopes[k + 4] = Slope(i, j, 3 * g);
        }
    }

    double slope;
    if (m_bBottomOnly) {
        double a = slopes[4], b = slopes[5], c = slopes[6];
        if (a > b)
            std::swap(a, b);
        if (b > c)
            std::swap(b, c);
        if (a > b)
            std::swap(a, b);
        slope = b;
    } else {
        // Three passes of a bubble sort: the three largest values reach the end; what then stands
        // fourth is taken, whether or not it is the median.
        for (int pass = 0; pass < 3; ++pass)
            for (int i = 0; i < 6 - pass; ++i)
                if (slopes[i] > slopes[i + 1])
                    std::swap(slopes[i], slopes[i + 1]);
        slope = slopes[3];
    }

    // The hyperbolic tangent stands where the arc tangent would: at small angles they agree.
    const auto degrees = static_cast<float>(std::tanh(slope) * 180 * 100);
    float angle = static_cast<float>(degrees / m_Pi);
    if (m_bOldUnits)
        angle = angle / 10.0f;
    const auto value = static_cast<int64_t>(angle + 0.5);

    if (!negative) {
        m_ResultValues[2] = static_cast<long>(value);
        if (value > m_PositiveLimit) {
            m_ResultValues[1] = 1;
            m_FailureText.Format("Skew angle (%ld) is greater than Positive limit (%ld).", static_cast<long>(value),
                                 static_cast<long>(m_PositiveLimit));
            AddFailure(118);
        }
    } else {
        m_ResultValues[2] = static_cast<long>(-value);
        if (-value < m_NegativeLimit) {
            m_ResultValues[1] = 1;
            m_FailureText.Format("Skew angle (%ld) is less than Negative limit (%ld).", static_cast<long>(-value),
                                 static_cast<long>(m_NegativeLimit));
            AddFailure(118);
        }
    }
    if (m_ResultValues[1] != 1)
        m_ResultValues[1] = 2;
}
