#include "ImageTests/SpotNoiseAndCarbonStrip.h"

#include "Logging/IQACallLogger.h"
#include "Support/IniFile.h"

#include <algorithm>

// ---- test 14 ------------------------------------------------------------------------------------

SpotNoise::SpotNoise() : IQATestBaseClass(14) {
    SetIdentity("Excessive Spot Noise", "SpotNoise", "This test checks for excessive spot noise.", 2);
    m_ResultNames[2] = "AverageSpotNoiseCount";
}

bool SpotNoise::SetDocumentType(const char* documentType) {
    // Shared by every colour type of a side.
    m_SectionName.Format("%s.%s.%s", documentType ? documentType : "",
                         m_pImageInfo ? m_pImageInfo->GetSideString().c_str() : "Unknown", m_ShortName.c_str());
    return true;
}

bool SpotNoise::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "SpotNoise::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal())
        return false;
    switch (ReadMarginOption(m_MarginSize)) {
    case OptionNotSet:
        LogParameterNotSet("Ignore Margin Size");
        return false;
    case OptionInvalid:
        LogInvalidParameter("Ignore Margin Size");
        return false;
    case OptionSet:
        break;
    }
    m_Threshold = ReadOption("Threshold");
    if (m_Threshold == -1) {
        LogParameterNotSet("Threshold");
        return false;
    }
    if (m_Threshold < 0) {
        LogInvalidParameter("Threshold");
        return false;
    }
    const QDR::CString type =
        m_pOptionFile ? m_pOptionFile->GetString(m_SectionName, "Spot Type", "FSTCSpot") : QDR::CString("FSTCSpot");
    if (type.CompareNoCase("FederalReserveSpot") == 0) {
        m_SpotType = FederalReserveSpot;
    } else {
        m_SpotType = FSTCSpot;
        if (type.CompareNoCase("FSTCSpot") != 0)
            LogTestMessage(" - Parameter (Spot Type) set to default (FSTC Spot).");
    }
    m_bEnabled = true;
    return true;
}

bool SpotNoise::ExecuteTest() {
    TestCallLogger call(m_pLog, "SpotNoise::ExecuteTest()");
    if (!RecordIsBitonal())
        return false;
    TestBitonal();
    return true;
}

void SpotNoise::TestBitonal() {
    int32_t average = 0;
    m_pImageInfo->GetAvgSpotCount(static_cast<int32_t>(m_MarginSize), average, m_SpotType);
    m_ResultValues[2] = average;
    if (average > m_Threshold) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Spot noise average (%ld) exceeds the maximum allowed (%ld).", static_cast<long>(average),
                             static_cast<long>(m_Threshold));
        AddFailure(119);
    } else {
        m_ResultValues[1] = 2;
    }
}

// ---- test 9 -------------------------------------------------------------------------------------

CarbonStrip::CarbonStrip() : IQATestBaseClass(9) {
    SetIdentity("Carbon Strip Detected", "CarbonStrip",
                "This test determines whether a carbon strip is present on the rear image.", 1);
}

bool CarbonStrip::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "CarbonStrip::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (!RecordIsBitonal() || m_pImageInfo->GetSide() != IQARear)
        return false;
    m_MinimumStripHeight = ReadOption("Minimum Strip Height");
    if (m_MinimumStripHeight == -1) {
        LogParameterNotSet("Minimum Strip Height");
        return false;
    }
    m_BlackPercentage = ReadOption("Black Percentage");
    if (m_BlackPercentage == -1) {
        LogParameterNotSet("Black Percentage");
        return false;
    }
    if (static_cast<uint64_t>(m_BlackPercentage) > 1000) {
        LogInvalidParameter("Black Percentage");
        return false;
    }
    m_bEnabled = true;
    return true;
}

bool CarbonStrip::ExecuteTest() {
    TestCallLogger call(m_pLog, "CarbonStrip::ExecuteTest()");
    if (!RecordIsBitonal() || m_pImageInfo->GetSide() != IQARear)
        return false;
    TestBitonal();
    return true;
}

void CarbonStrip::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    if (!record->GetHorizontalPixelCounts(-1))
        return;
    const int64_t width = record->GetImageWidthInPixels(), height = record->GetImageHeightInPixels();
    // The zone 1.40 to 1.90 inches above the bottom of the image, frame included.
    const int64_t start = record->GetImage100thsToPixels(140), end = record->GetImage100thsToPixels(190);
    const int64_t stripRows = record->GetImage100thsToPixels(m_MinimumStripHeight);
    if (height < stripRows + start - 1)
        return;
    const auto threshold =
        static_cast<int64_t>(static_cast<float>(width) * static_cast<float>(m_BlackPercentage) / 1000.0f + 0.5);
    if (IsCarbonStripInZone(start - 1, end - 1, threshold, stripRows)) {
        m_FailureText = "Carbon strip detected.";
        AddFailure(115);
        m_ResultValues[1] = 1;
    } else {
        m_ResultValues[1] = 2;
    }
}

bool CarbonStrip::IsCarbonStripInZone(int64_t firstRow, int64_t lastRow, int64_t threshold, int64_t stripRows) {
    const std::vector<int32_t>& counts = m_pImageInfo->RowCounts();
    // An image lower than the zone is scanned as far as it reaches.
    lastRow = std::min(lastRow, m_pImageInfo->GetImageHeightInPixels() - 1);
    int64_t run = 0;
    for (int64_t row = std::max<int64_t>(firstRow, 0); row <= lastRow; ++row) {
        if (counts[static_cast<size_t>(row)] >= threshold) {
            if (IsCarbonStrip(++run, stripRows))
                return true;
        } else {
            run = 0;
        }
    }
    return false;
}
