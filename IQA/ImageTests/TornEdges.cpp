#include "ImageTests/TornEdges.h"

#include "ImageTests/ExcessiveSkew.h"
#include "ImageTests/ImageTestArray.h"
#include "Logging/IQACallLogger.h"

#include <algorithm>
#include <cmath>

using QDR::CString;

namespace {

// The option keys in reading order, with the slot each fills: widths then heights, by side.
struct EdgeKey {
    const char* name;
    bool width;
    TornEdges::ImageSides side;
};
constexpr EdgeKey EdgeKeys[8] = {
    {"Left Minimum Width", true, TornEdges::Left},      {"Right Minimum Width", true, TornEdges::Right},
    {"Top Minimum Width", true, TornEdges::Top},        {"Bottom Minimum Width", true, TornEdges::Bottom},
    {"Left Minimum Height", false, TornEdges::Left},    {"Right Minimum Height", false, TornEdges::Right},
    {"Top Minimum Height", false, TornEdges::Top},      {"Bottom Minimum Height", false, TornEdges::Bottom},
};

// Rounds a size up to the whole unit above any fraction.
int64_t RoundedUp(double value) {
    const auto whole = static_cast<int64_t>(value);
    return static_cast<double>(whole) == value ? whole : whole + 1;
}

// Passes of the smoothing stop long before this; it only keeps a walk from turning for ever.
constexpr size_t SmoothingPassesPerSample = 4;

} // namespace

TornEdges::TornEdges() : IQATestBaseClass(12) {
    SetIdentity("Torn Edges", "TornEdges", "This test checks for torn edges of a document.", 9);
    m_ResultNames[2] = "Left Tear Width";
    m_ResultNames[3] = "Left Tear Height";
    m_ResultNames[4] = "Bottom Tear Width";
    m_ResultNames[5] = "Bottom Tear Height";
    m_ResultNames[6] = "Right Tear Width";
    m_ResultNames[7] = "Right Tear Height";
    m_ResultNames[8] = "Top Tear Width";
    m_ResultNames[9] = "Top Tear Height";
}

bool TornEdges::SetDocumentType(const char* documentType) {
    // Shared by both sides and every colour type.
    m_SectionName.Format("%s.%s", documentType ? documentType : "", m_ShortName.c_str());
    return true;
}

bool TornEdges::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "TornEdges::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return false;
    m_bOldUnits = false;
    m_bOldUnits = ReadOption(EdgeKeys[0].name) != -1;
    const char* suffix = m_bOldUnits ? "" : " In Thousandths Of Inches";
    for (const EdgeKey& key : EdgeKeys) {
        const int value = ReadOption(CString(key.name) + suffix);
        if (value == -1) {
            LogParameterNotSet(key.name);
            return false;
        }
        (key.width ? m_MinimumWidth : m_MinimumHeight)[key.side] = value;
    }
    m_bEnabled = true;
    return true;
}

bool TornEdges::ExecuteTest() {
    TestCallLogger call(m_pLog, "TornEdges::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

void TornEdges::GetSkewAngle(int64_t& angle, bool& tenths) {
    angle = 0;
    tenths = false;
    if (m_pTestArray == nullptr)
        return;
    if (const auto* skew = dynamic_cast<const ExcessiveSkew*>(m_pTestArray->GetTest(11)))
        tenths = skew->IsConvertingToOldUnits();
    long value = 0;
    if (m_pTestArray->GetTestResultValue(11, 2, value))
        angle = value;
}

void TornEdges::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    if (!record->GetHorizontalPixelCounts(-1))
        return;
    m_ResultValues[1] = 2;
    int64_t skew = 0;
    GetSkewAngle(skew, m_bSkewOldUnits);
    const double units = m_bSkewOldUnits ? 10 : 100;
    m_Theta = static_cast<double>(skew) / units * m_Pi / 180;
    m_Drift = 10 * std::sin(m_Theta);
    // Near a quarter turn ten pixels along the edge would not leave the row or column.
    m_Step = std::max(1.0, std::fabs(10 * std::cos(m_Theta)));

    m_Width = record->GetImageWidthInPixels();
    m_Height = record->GetImageHeightInPixels();
    m_XRes = record->GetImageXRes();
    m_YRes = record->GetImageYRes();
    m_TopFrame = record->GetFramePixelsTop();
    m_BottomFrame = record->GetFramePixelsBottom();
    m_LeftFrame = record->GetFramePixelsLeft();
    m_RightFrame = record->GetFramePixelsRight();
    for (ImageSides side : {Left, Right, Top, Bottom})
        WalkEdge(side);
}

TornEdges::Corner TornEdges::LocateCorner(const int32_t* frame, int64_t first, int64_t last, double resolution) const {
    const int direction = last >= first ? 1 : -1;
    // The extreme point: the first smallest frame value in search order.
    int64_t extreme = first;
    for (int64_t i = first; frame[extreme] != 0 && i != last + direction; i += direction)
        if (frame[i] < frame[extreme])
            extreme = i;
    if (m_Theta > 0 || extreme == first)
        return {extreme, static_cast<double>(frame[extreme])};
    // With the document turned the other way (or not at all) the corner may lie before the extreme
    // point: the first sample position whose frame is within a quarter inch of the edge line.
    double expected =
        frame[extreme] + std::fabs(std::tan(m_Theta) * static_cast<double>(std::llabs(extreme - first)));
    for (double position = static_cast<double>(first);
         direction > 0 ? position < static_cast<double>(extreme) : position > static_cast<double>(extreme);
         position += direction * m_Step) {
        const int32_t value = frame[static_cast<int64_t>(position)];
        if (std::fabs(value - expected) / resolution <= 0.25)
            return RefineFinalLocation(frame, position, static_cast<int64_t>(expected + 0.5), extreme, direction);
        expected += m_Drift;
    }
    return {extreme, static_cast<double>(frame[extreme])};
}

TornEdges::Corner TornEdges::RefineFinalLocation(const int32_t* frame, double position, double value, int64_t target,
                                                 int direction) const {
    for (;;) {
        const double next = position + direction * m_Step;
        const bool shortOfTarget = direction > 0 ? next < static_cast<double>(target) : next > static_cast<double>(target);
        if (!shortOfTarget || frame[static_cast<int64_t>(next)] > frame[static_cast<int64_t>(position)])
            break;
        position = next;
        value += m_Drift;
    }
    return {static_cast<int64_t>(position + 0.5), static_cast<double>(static_cast<int64_t>(value + 0.5))};
}

TornEdges::Corner TornEdges::LocateTopLeftPixel(const int32_t* frame, int64_t first, int64_t last) const {
    return LocateCorner(frame, first, last, static_cast<double>(m_XRes));
}

TornEdges::Corner TornEdges::LocateBottomRightPixel(const int32_t* frame, int64_t first, int64_t last) const {
    return LocateCorner(frame, last, first, static_cast<double>(m_XRes));
}

TornEdges::Corner TornEdges::LocateTopRightPixel(const int32_t* frame, int64_t first, int64_t last) const {
    return LocateCorner(frame, last, first, static_cast<double>(m_YRes));
}

TornEdges::Corner TornEdges::LocateBottomLeftPixel(const int32_t* frame, int64_t first, int64_t last) const {
    return LocateCorner(frame, first, last, static_cast<double>(m_YRes));
}

double TornEdges::CalculateDistance(double x0, double y0, double x1, double y1) {
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

double TornEdges::CalculateActualAngle(double x0, double y0, double x1, double y1) const {
    const double distance = CalculateDistance(x0, y0, x1, y1);
    if (distance == 0)
        return 0;
    return std::acos(std::clamp((x1 - x0) / distance, -1.0, 1.0)) * 180 / m_Pi;
}

void TornEdges::WalkEdge(ImageSides side) {
    m_CurrentSide = side;
    ImageInfo* record = m_pImageInfo;
    const bool rows = side == Left || side == Right;
    const int32_t* frame = nullptr;
    switch (side) {
    case Left:
        frame = record->GetFramePixelsArrayLeft();
        break;
    case Right:
        frame = record->GetFramePixelsArrayRight();
        break;
    case Top:
        frame = record->GetFramePixelsArrayTop();
        break;
    case Bottom:
        frame = record->GetFramePixelsArrayBottom();
        break;
    }
    const int64_t first = rows ? m_TopFrame : m_LeftFrame;
    const int64_t end = rows ? m_Height - m_BottomFrame : m_Width - m_RightFrame;
    if (frame == nullptr || first < 0 || first >= end)
        return;

    Corner corner{};
    switch (side) {
    case Left:
        corner = LocateTopLeftPixel(frame, first, end - 1);
        break;
    case Right:
        corner = LocateBottomRightPixel(frame, first, end - 1);
        break;
    case Top:
        corner = LocateTopRightPixel(frame, first, end - 1);
        break;
    case Bottom:
        corner = LocateBottomLeftPixel(frame, first, end - 1);
        break;
    }
    // The coordinate across the edge of a frame value, and where the walk goes.
    auto across = [&](double value) {
        switch (side) {
        case Right:
            return static_cast<double>(m_Width) - value;
        case Bottom:
            return static_cast<double>(m_Height) - value;
        default:
            return value;
        }
    };
    const int direction = side == Left || side == Bottom ? 1 : -1;
    const double drift = side == Left || side == Top ? m_Drift : -m_Drift;

    double expected = across(corner.value);
    double previousX = rows ? expected : static_cast<double>(corner.index);
    double previousY = rows ? static_cast<double>(corner.index) : expected;
    double previousAcross = expected;
    m_Samples.clear();
    for (double position = static_cast<double>(corner.index) + direction * m_Step;
         position >= static_cast<double>(first) && position < static_cast<double>(end);) {
        const auto index = static_cast<int64_t>(position);
        const double value = across(frame[index]);
        CVarianceInfo sample;
        sample.x = static_cast<int32_t>(rows ? value : static_cast<double>(index));
        sample.y = static_cast<int32_t>(rows ? static_cast<double>(index) : value);
        if (value != previousAcross)
            expected += drift;
        sample.angle = CalculateActualAngle(previousX, previousY, sample.x, sample.y);
        if (rows) {
            sample.xDeviation = std::fabs(expected - sample.x);
            sample.yDeviation = 0;
        } else {
            sample.xDeviation = std::fabs(position - static_cast<double>(index));
            sample.yDeviation = std::fabs(expected - sample.y);
        }
        m_Samples.push_back(sample);
        previousX = sample.x;
        previousY = sample.y;
        previousAcross = value;
        // The next step starts from the whole row or column just sampled.
        position = static_cast<double>(index) + direction * m_Step;
    }

    // The edge's usual direction, and the samples that leave it.
    const double mode = FindMode();
    double low = mode - 10, high = mode + 10;
    if (mode < 0)
        std::swap(low, high);
    for (CVarianceInfo& sample : m_Samples) {
        const bool off = sample.angle < low || sample.angle > high ||
                         sample.xDeviation / static_cast<double>(m_XRes) > 0.3 ||
                         sample.yDeviation / static_cast<double>(m_YRes) > 0.3;
        sample.state = off ? OffEdge : OnEdge;
    }
    CleanUpVarianceList();
    ExamineVarianceListForTears();
    DeleteVarianceList();
}

double TornEdges::FindMode() {
    if (m_Samples.size() < 2)
        return 0;
    std::vector<double> angles;
    angles.reserve(m_Samples.size());
    for (const CVarianceInfo& sample : m_Samples)
        angles.push_back(sample.angle);
    std::sort(angles.begin(), angles.end());
    double mode = 0;
    size_t longest = 1;
    for (size_t i = 0; i < angles.size();) {
        size_t j = i + 1;
        while (j < angles.size() && angles[j] == angles[i])
            ++j;
        if (j - i > longest) {
            longest = j - i;
            mode = angles[i];
        }
        i = j;
    }
    return mode;
}

void TornEdges::CleanUpVarianceList() {
    const size_t limit = SmoothingPassesPerSample * (m_Samples.size() + 1);
    for (size_t pass = 0; pass < limit; ++pass) {
        bool changed = false;
        for (size_t i = 2; i < m_Samples.size(); ++i) {
            CVarianceInfo& current = m_Samples[i];
            CVarianceInfo& p1 = m_Samples[i - 1];
            CVarianceInfo& p2 = m_Samples[i - 2];
            // One good sample between defects belongs to the defect.
            if (p2.state == OffEdge && p1.state == OnEdge && current.state == OffEdge) {
                p1.state = OffEdge;
                p1.angle = current.angle;
                changed = true;
            }
            if (i < 3)
                continue;
            CVarianceInfo& p3 = m_Samples[i - 3];
            // So do two.
            if (p3.state == OffEdge && p2.state == OnEdge && p1.state == OnEdge && current.state == OffEdge) {
                p2.state = p1.state = OffEdge;
                p2.angle = p1.angle = current.angle;
                changed = true;
            }
            // A two-sample spike out and straight back is no defect.
            if (p3.state == OnEdge && p2.state == OffEdge && p1.state == OffEdge && current.state == OnEdge) {
                int difference = static_cast<int>(p2.angle - p1.angle) % 360;
                if (difference < 0)
                    difference += 360;
                if (difference > 180)
                    difference = 360 - difference;
                if (difference >= 177) {
                    p2.state = p1.state = OnEdge;
                    p2.angle = p1.angle = current.angle;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
    }
}

void TornEdges::ExamineVarianceListForTears() {
    bool inRun = false;
    size_t runStart = 0;
    for (size_t i = 0; i < m_Samples.size(); ++i) {
        if (m_Samples[i].state == OffEdge) {
            if (!inRun) {
                inRun = true;
                runStart = i;
            }
        } else if (inRun) {
            // The run and the good sample that ends it.
            CheckPossibleTear(runStart, i, false);
            inRun = false;
        }
    }
    if (inRun)
        CheckPossibleTear(runStart, m_Samples.size() - 1, true);
}

void TornEdges::CheckPossibleTear(size_t first, size_t last, bool corner) {
    Box box{static_cast<int32_t>(m_Width), 0, static_cast<int32_t>(m_Height), 0};
    bool allXZero = true, allXAtRight = true, allYZero = true, allYAtBottom = true;
    const auto documentRight = static_cast<int32_t>(m_Width - m_RightFrame);
    const auto documentBottom = static_cast<int32_t>(m_Height - m_BottomFrame);
    for (size_t i = first; i <= last; ++i) {
        const CVarianceInfo& sample = m_Samples[i];
        box.left = std::min(box.left, sample.x);
        box.right = std::max(box.right, sample.x);
        box.top = std::min(box.top, sample.y);
        box.bottom = std::max(box.bottom, sample.y);
        allXZero = allXZero && sample.x == 0;
        allXAtRight = allXAtRight && sample.x == documentRight;
        allYZero = allYZero && sample.y == 0;
        allYAtBottom = allYAtBottom && sample.y == documentBottom;
    }
    // A defect that reaches the far side of the image spans the document.
    if ((m_CurrentSide == Right && allXZero) || (m_CurrentSide == Left && allXAtRight)) {
        box.left = 0;
        box.right = documentRight;
    }
    if ((m_CurrentSide == Bottom && allYZero) || (m_CurrentSide == Top && allYAtBottom)) {
        box.top = 0;
        box.bottom = documentBottom;
    }
    if (corner)
        AddCornerInfo(box);
    else
        AddTearInfo(box);
}

void TornEdges::AddTearInfo(const Box& box) {
    const double factor = m_bOldUnits ? 10 : 1000;
    const double width = (box.right - box.left) * factor / static_cast<double>(m_XRes);
    const double height = (box.bottom - box.top) * factor / static_cast<double>(m_YRes);
    const int64_t reportedWidth = RoundedUp(width), reportedHeight = RoundedUp(height);
    if (reportedWidth < m_MinimumWidth[m_CurrentSide] || reportedHeight < m_MinimumHeight[m_CurrentSide] ||
        width * height < (m_bOldUnits ? 1.0 : 100.0))
        return;
    struct SideReport {
        long id;
        const char* text;
        int result;
    };
    static const SideReport reports[4] = {
        {125, "Torn left edge found (%ld x %ld).", 2},
        {126, "Torn bottom edge found (%ld x %ld).", 4},
        {127, "Torn right edge found (%ld x %ld).", 6},
        {124, "Torn top edge found (%ld x %ld).", 8},
    };
    const SideReport& report = reports[m_CurrentSide];
    m_FailureText.Format(report.text, static_cast<long>(reportedWidth), static_cast<long>(reportedHeight));
    AddFailure(report.id);
    if (width * height > static_cast<double>(m_ResultValues[report.result]) *
                             static_cast<double>(m_ResultValues[report.result + 1])) {
        m_ResultValues[report.result] = static_cast<long>(reportedWidth);
        m_ResultValues[report.result + 1] = static_cast<long>(reportedHeight);
        m_ResultValues[1] = 1;
    }
}

void TornEdges::AddCornerInfo(const Box& box) {
    const double factor = m_bOldUnits ? 10 : 1000;
    const auto width =
        static_cast<int32_t>((box.right - box.left + 5) / static_cast<double>(m_XRes) * factor + 0.5);
    const auto height =
        static_cast<int32_t>((box.bottom - box.top + 5) / static_cast<double>(m_YRes) * factor + 0.5);
    ImageInfo* record = m_pImageInfo;
    int32_t storedWidth = 0, storedHeight = 0;
    // The corner the walk ends in.
    switch (m_CurrentSide) {
    case Left:
        record->GetBottomLeftFoldedCorner(storedWidth, storedHeight);
        break;
    case Bottom:
        record->GetBottomRightFoldedCorner(storedWidth, storedHeight);
        break;
    case Right:
        record->GetTopRightFoldedCorner(storedWidth, storedHeight);
        break;
    case Top:
        record->GetTopLeftFoldedCorner(storedWidth, storedHeight);
        break;
    }
    if (static_cast<int64_t>(width) * height <= static_cast<int64_t>(storedWidth) * storedHeight)
        return;
    switch (m_CurrentSide) {
    case Left:
        record->SetBottomLeftFoldedCorner(width, height);
        break;
    case Bottom:
        record->SetBottomRightFoldedCorner(width, height);
        break;
    case Right:
        record->SetTopRightFoldedCorner(width, height);
        break;
    case Top:
        record->SetTopLeftFoldedCorner(width, height);
        break;
    }
}

// ---- test 13 ------------------------------------------------------------------------------------

namespace {

enum CornerSlot { TopLeftCorner = 0, BottomLeftCorner = 1, BottomRightCorner = 2, TopRightCorner = 3 };

struct CornerKey {
    const char* name;
    bool width;
    CornerSlot corner;
};
constexpr CornerKey CornerKeys[8] = {
    {"Bottom Left Minimum Width", true, BottomLeftCorner},
    {"Top Right Minimum Width", true, TopRightCorner},
    {"Top Left Minimum Width", true, TopLeftCorner},
    {"Bottom Right Minimum Width", true, BottomRightCorner},
    {"Bottom Left Minimum Height", false, BottomLeftCorner},
    {"Top Right Minimum Height", false, TopRightCorner},
    {"Top Left Minimum Height", false, TopLeftCorner},
    {"Bottom Right Minimum Height", false, BottomRightCorner},
};

} // namespace

TornCorners::TornCorners() : IQATestBaseClass(13) {
    SetIdentity("Torn Corners", "TornCorners", "This test checks for torn corners of a document.", 9);
    m_ResultNames[2] = "TopLeftTearWidth";
    m_ResultNames[3] = "TopLeftTearHeight";
    m_ResultNames[4] = "BottomLeftTearWidth";
    m_ResultNames[5] = "BottomLeftTearHeight";
    m_ResultNames[6] = "TopRightTearWidth";
    m_ResultNames[7] = "TopRightTearHeight";
    m_ResultNames[8] = "BottomRightTearWidth";
    m_ResultNames[9] = "BottomRightTearHeight";
}

bool TornCorners::SetDocumentType(const char* documentType) {
    m_SectionName.Format("%s.%s", documentType ? documentType : "", m_ShortName.c_str());
    return true;
}

bool TornCorners::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "TornCorners::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return false;
    m_bOldUnits = ReadOption(CornerKeys[0].name) != -1;
    const char* suffix = m_bOldUnits ? "" : " In Thousandths Of Inches";
    for (const CornerKey& key : CornerKeys) {
        const int value = ReadOption(CString(key.name) + suffix);
        if (value == -1) {
            LogParameterNotSet(key.name);
            return false;
        }
        (key.width ? m_MinimumWidth : m_MinimumHeight)[key.corner] = value;
    }
    m_bEnabled = true;
    return true;
}

bool TornCorners::ExecuteTest() {
    TestCallLogger call(m_pLog, "TornCorners::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

void TornCorners::TestBitonal() {
    bool edgesInTenths = false;
    if (m_pTestArray != nullptr) {
        // Only to have the torn edges test measure this image.
        long unused = 0;
        m_pTestArray->GetTestResultValue(12, 1, unused);
        if (const auto* edges = dynamic_cast<const TornEdges*>(m_pTestArray->GetTest(12)))
            edgesInTenths = edges->IsConvertingToOldUnits();
    }
    m_ResultValues[1] = 2;
    struct CornerReport {
        CornerSlot corner;
        int result;
        long id;
        const char* text;
    };
    static const CornerReport reports[4] = {
        {TopLeftCorner, 2, 120, "Top left folded corner found (%ld x %ld)."},
        {TopRightCorner, 6, 121, "Top right folded corner found (%ld x %ld)."},
        {BottomLeftCorner, 4, 122, "Bottom left folded corner found (%ld x %ld)."},
        {BottomRightCorner, 8, 123, "Bottom right folded corner found (%ld x %ld)."},
    };
    ImageInfo* record = m_pImageInfo;
    for (const CornerReport& report : reports) {
        int32_t width = 0, height = 0;
        switch (report.corner) {
        case TopLeftCorner:
            record->GetTopLeftFoldedCorner(width, height);
            break;
        case TopRightCorner:
            record->GetTopRightFoldedCorner(width, height);
            break;
        case BottomLeftCorner:
            record->GetBottomLeftFoldedCorner(width, height);
            break;
        case BottomRightCorner:
            record->GetBottomRightFoldedCorner(width, height);
            break;
        }
        int64_t w = width, h = height;
        if (!m_bOldUnits && edgesInTenths) {
            w *= 100;
            h *= 100;
            if (m_pLog)
                m_pLog->LogIQATestMessage("Torn Corners test and Torn Edges test units do not match.  Results rounded up.");
        } else if (m_bOldUnits && !edgesInTenths) {
            w = static_cast<int64_t>(static_cast<float>(w) / 100 + 0.5);
            h = static_cast<int64_t>(static_cast<float>(h) / 100 + 0.5);
        }
        if (w >= m_MinimumWidth[report.corner] && h >= m_MinimumHeight[report.corner]) {
            m_ResultValues[report.result] = static_cast<long>(w);
            m_ResultValues[report.result + 1] = static_cast<long>(h);
            m_ResultValues[1] = 1;
            m_FailureText.Format(report.text, static_cast<long>(w), static_cast<long>(h));
            AddFailure(report.id);
            if (m_ReturnOneFailureReasonPerImage)
                return;
        }
    }
}
