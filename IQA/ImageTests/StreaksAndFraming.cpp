#include "ImageTests/StreaksAndFraming.h"

#include "Logging/IQACallLogger.h"

#include <algorithm>

// ---- test 6 -------------------------------------------------------------------------------------

HorizontalStreaks::HorizontalStreaks() : IQATestBaseClass(6) {
    SetIdentity("Horizontal Streaks", "HorizontalStreaks", "This test checks for horizonal streaks.", 4);
    m_ResultNames[2] = "StreakCount";
    m_ResultNames[3] = "ThickestStreak";
    m_ResultNames[4] = "ThickestStreakLocation";
}

bool HorizontalStreaks::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "HorizontalStreaks::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return true;
    switch (ReadMarginOption(m_MarginSize)) {
    case OptionNotSet:
        LogParameterNotSet("Ignore Margin Size");
        return true;
    case OptionInvalid:
        LogInvalidParameter("Ignore Margin Size");
        return true;
    case OptionSet:
        break;
    }
    m_MinimumStreakHeight = ReadOption("Minimum Streak Height");
    if (m_MinimumStreakHeight == -1) {
        LogParameterNotSet("Minimum Streak Height");
        return true;
    }
    m_MaximumStreakHeight = ReadOption("Maximum Streak Height");
    if (m_MaximumStreakHeight == -1) {
        LogParameterNotSet("Maximum Streak Height");
        return true;
    }
    if (m_MaximumStreakHeight < m_MinimumStreakHeight) {
        LogTestMessage(" disabled - Invalid parameter (Maximum Streak Height):m_MaximumStreakHeight < "
                       "m_MinimumStreakHeight.");
        return true;
    }
    m_MaximumStreakCount = ReadOption("Maximum Streak Count");
    if (m_MaximumStreakCount == -1) {
        LogParameterNotSet("Maximum Streak Count");
        return true;
    }
    m_BlackPercentage = ReadOption("Black Percentage");
    if (m_BlackPercentage == -1) {
        LogParameterNotSet("Black Percentage");
        return true;
    }
    if (static_cast<uint64_t>(m_BlackPercentage) > 1000) {
        LogInvalidParameter("Black Percentage");
        return true;
    }
    m_bEnabled = true;
    return true;
}

bool HorizontalStreaks::ExecuteTest() {
    TestCallLogger call(m_pLog, "HorizontalStreaks::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

void HorizontalStreaks::CountStreak(int64_t row, int64_t rows, int64_t bottomFrame) {
    ++m_ResultValues[2];
    if (rows > m_ResultValues[3]) {
        m_ResultValues[3] = static_cast<long>(rows);
        const double inches = static_cast<double>(row - rows - bottomFrame) / static_cast<double>(m_pImageInfo->GetImageYRes());
        m_ResultValues[4] = static_cast<long>(inches * 10 + 0.5);
    }
}

void HorizontalStreaks::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    if (!record->GetHorizontalPixelCounts(-1))
        return;
    const int64_t width = record->GetImageWidthInPixels(), height = record->GetImageHeightInPixels();
    const int64_t top = record->GetFramePixelsTop(), bottom = record->GetFramePixelsBottom();
    const int64_t margin = record->MarginToPixels(static_cast<int32_t>(m_MarginSize));
    if (2 * margin >= height - top - bottom) {
        m_ResultValues[1] = 2;
        return;
    }
    const auto threshold = static_cast<int64_t>(static_cast<float>(width) * static_cast<float>(m_BlackPercentage) / 1000.0f + 0.5);
    const std::vector<int32_t>& counts = record->RowCounts();
    const int64_t first = std::max(margin, bottom), last = height - 1 - std::max(margin, top);
    int64_t run = 0;
    for (int64_t row = first; row <= last; ++row) {
        if (counts[static_cast<size_t>(row)] >= threshold) {
            ++run;
        } else if (run < m_MinimumStreakHeight) {
            // Rows of a run too short to count carry over into the following streak rows.
        } else if (run > m_MaximumStreakHeight) {
            run = 0;
        } else {
            CountStreak(row, run, bottom);
            run = 0;
        }
    }
    if (run >= m_MinimumStreakHeight && run <= m_MaximumStreakHeight)
        CountStreak(last + 1, run, bottom);

    if (m_ResultValues[3] >= m_MinimumStreakHeight) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Thickest streak height (%ld) is between min (%ld) and max (%ld).", m_ResultValues[3],
                             static_cast<long>(m_MinimumStreakHeight), static_cast<long>(m_MaximumStreakHeight));
        AddFailure(111);
        if (m_ReturnOneFailureReasonPerImage)
            return;
    }
    if (m_ResultValues[2] > m_MaximumStreakCount) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Image horizontal streak count (%ld) is above the maximum allowed (%ld).",
                             m_ResultValues[2], static_cast<long>(m_MaximumStreakCount));
        AddFailure(112);
        return;
    }
    if (m_ResultValues[1] != 1)
        m_ResultValues[1] = 2;
}

// ---- test 10 ------------------------------------------------------------------------------------

namespace {

enum FrameSide { Top, Left, Bottom, Right };

} // namespace

FramingError::FramingError() : IQATestBaseClass(10) {
    SetIdentity("Document Framing Error", "FramingError", "This test checks for document framing errors.", 5);
    m_ResultNames[2] = "TopEdge";
    m_ResultNames[3] = "LeftEdge";
    m_ResultNames[4] = "BottomEdge";
    m_ResultNames[5] = "RightEdge";
}

bool FramingError::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "FramingError::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return false;
    static const char* const keys[4] = {"Maximum Top Edge", "Maximum Left Edge", "Maximum Bottom Edge",
                                        "Maximum Right Edge"};
    for (int side = 0; side < 4; ++side) {
        m_Maximum[side] = ReadOption(keys[side]);
        if (m_Maximum[side] == -1) {
            LogParameterNotSet(keys[side]);
            return false;
        }
    }
    m_bEnabled = true;
    return true;
}

bool FramingError::ExecuteTest() {
    TestCallLogger call(m_pLog, "FramingError::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

void FramingError::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    if (!record->GetHorizontalPixelCounts(-1))
        return;
    const int64_t width = record->GetImageWidthInPixels(), height = record->GetImageHeightInPixels();
    // A maximum as large as the image itself (in its own unit) switches the measurement off.
    if (m_Maximum[Top] >= height || m_Maximum[Bottom] >= height || m_Maximum[Left] >= width ||
        m_Maximum[Right] >= width) {
        m_ResultValues[1] = 2;
        return;
    }
    struct Side {
        FrameSide side;
        int result;
        const char* text;
    };
    static const Side order[4] = {
        {Top, 2, "Top edge (%ld) is thicker than maximum (%ld)."},
        {Bottom, 4, "Bottom edge (%ld) is thicker than maximum (%ld)."},
        {Left, 3, "Left edge (%ld) is thicker than maximum (%ld)."},
        {Right, 5, "Right edge (%ld) is thicker than maximum (%ld)."},
    };
    for (const Side& entry : order) {
        switch (entry.side) {
        case Top:
            m_Frame[Top] = record->GetFramePixelsTop();
            break;
        case Bottom:
            m_Frame[Bottom] = record->GetFramePixelsBottom();
            break;
        case Left:
            m_Frame[Left] = record->GetFramePixelsLeft();
            break;
        case Right:
            m_Frame[Right] = record->GetFramePixelsRight();
            break;
        }
        const int64_t tenths = record->GetImagePixelsTo10ths(m_Frame[entry.side]);
        m_ResultValues[entry.result] = static_cast<long>(tenths);
        if (tenths > m_Maximum[entry.side]) {
            m_ResultValues[1] = 1;
            m_FailureText.Format(entry.text, static_cast<long>(tenths), static_cast<long>(m_Maximum[entry.side]));
            AddFailure(116);
            if (m_ReturnOneFailureReasonPerImage)
                return;
        }
    }
    if (m_ResultValues[1] != 1)
        m_ResultValues[1] = 2;
}
