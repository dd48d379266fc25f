#include "ImageTests/SizeTests.h"

#include "ImageTests/ImageInfo.h"
#include "Logging/IQACallLogger.h"

#include <cstdlib>

using QDR::CString;

// ---- tests 1 and 2 ------------------------------------------------------------------------------

SizeLimitTest::SizeLimitTest(long id, bool minimum) : IQATestBaseClass(id), m_bMinimum(minimum) {}

UndersizeImage::UndersizeImage() : SizeLimitTest(1, true) {
    SetIdentity("Undersize Image", "UndersizeImage",
                "This test calculates whether an image is not wide enough or not high enough.", 3);
    m_ResultNames[2] = "ImageWidth";
    m_ResultNames[3] = "ImageHeight";
}

OversizeImage::OversizeImage() : SizeLimitTest(2, false) {
    SetIdentity("Oversize Image", "OversizeImage", "This test caculates whether an image is too wide or too high.", 3);
    m_ResultNames[2] = "ImageWidth";
    m_ResultNames[3] = "ImageHeight";
}

bool SizeLimitTest::SetDocumentType(const char* documentType) {
    m_SectionName.Format("%s.%s", documentType ? documentType : "", m_ShortName.c_str());
    return true;
}

bool SizeLimitTest::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "%s::ReadOptionsFromFile()", m_bMinimum ? "UndersizeImage" : "OversizeImage");
    const char* word = m_bMinimum ? "Minimum" : "Maximum";
    const CString width = CString(word) + " Width", height = CString(word) + " Height";
    m_bOldUnits = false;
    m_LimitWidth = ReadOption(width);
    if (m_LimitWidth != -1) {
        m_bOldUnits = true;
        m_LimitHeight = ReadOption(height);
    } else {
        m_LimitWidth = ReadOption(width + " In Hundredths Of Inches");
        if (m_LimitWidth == -1) {
            LogParameterNotSet(width);
            m_bEnabled = false;
            return true;
        }
        m_LimitHeight = ReadOption(height + " In Hundredths Of Inches");
    }
    if (m_LimitHeight == -1) {
        LogParameterNotSet(height);
        m_bEnabled = false;
        return true;
    }
    m_bEnabled = true;
    return true;
}

bool SizeLimitTest::ExecuteTest() {
    TestCallLogger call(m_pLog, "%s::ExecuteTest()", m_bMinimum ? "UndersizeImage" : "OversizeImage");
    ImageInfo* record = m_pImageInfo;
    if (record == nullptr || record->GetImageXRes() <= 0 || record->GetImageYRes() <= 0)
        return true;
    const double widthInches = static_cast<double>(record->GetImageWidthInPixels()) / record->GetImageXRes();
    const double heightInches = static_cast<double>(record->GetImageHeightInPixels()) / record->GetImageYRes();
    int64_t width = ConvertToHundredthsOfInches(widthInches);
    int64_t height = ConvertToHundredthsOfInches(heightInches);
    if (m_bOldUnits) {
        width = static_cast<int32_t>(static_cast<double>(static_cast<float>(width)) / 10 + 0.5);
        height = static_cast<int32_t>(static_cast<double>(static_cast<float>(height)) / 10 + 0.5);
    }
    m_ResultValues[2] = static_cast<long>(width);
    m_ResultValues[3] = static_cast<long>(height);

    const bool widthFails = m_bMinimum ? width < m_LimitWidth : width > m_LimitWidth;
    const bool heightFails = m_bMinimum ? height < m_LimitHeight : height > m_LimitHeight;
    const char* side = m_bMinimum ? "below the minimum" : "above the maximum";
    if (widthFails) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Image width (%ld) is %s allowed (%ld).", static_cast<long>(width), side,
                             static_cast<long>(m_LimitWidth));
        AddFailure(m_bMinimum ? 103 : 105);
        if (m_ReturnOneFailureReasonPerImage)
            return true;
    }
    if (heightFails) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Image height (%ld) is %s allowed (%ld).", static_cast<long>(height), side,
                             static_cast<long>(m_LimitHeight));
        AddFailure(m_bMinimum ? 104 : 106);
    }
    if (m_ResultValues[1] != 1)
        m_ResultValues[1] = 2;
    return true;
}

// ---- tests 3 and 4 ------------------------------------------------------------------------------

CompressedSizeTest::CompressedSizeTest(long id, bool minimum) : IQATestBaseClass(id), m_bMinimum(minimum) {}

BelowMinCompressedSize::BelowMinCompressedSize() : CompressedSizeTest(3, true) {
    SetIdentity("Below Minimum Compressed Image Size", "BelowMinCompressedSize",
                "This test detemines if compressed images are too small.", 3);
    m_ResultNames[2] = "CompressedImageSize";
    m_ResultNames[3] = "ImageResolution";
}

AboveMaxCompressedSize::AboveMaxCompressedSize() : CompressedSizeTest(4, false) {
    SetIdentity("Above Maximum Compressed Image Size", "AboveMaxCompressedSize",
                "This test determines if a compressed images are too large.", 3);
    m_ResultNames[2] = "CompressedImageSize";
    m_ResultNames[3] = "ImageResolution";
}

bool CompressedSizeTest::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "%s::ReadOptionsFromFile()",
                        m_bMinimum ? "BelowMinCompressedSize" : "AboveMaxCompressedSize");
    const char* key = m_bMinimum ? "Minimum Size" : "Maximum Size";
    m_LimitSize = ReadOption(key);
    if (m_LimitSize == -1) {
        // Colour images are often left without a limit; their disabled test is not worth a line.
        if (m_pImageInfo == nullptr || m_pImageInfo->GetColorType() != IQAColor)
            LogParameterNotSet(key);
        m_bEnabled = false;
        return true;
    }
    m_bEnabled = true;
    return true;
}

bool CompressedSizeTest::ExecuteTest() {
    TestCallLogger call(m_pLog, "%s::ExecuteTest()", m_bMinimum ? "BelowMinCompressedSize" : "AboveMaxCompressedSize");
    ImageInfo* record = m_pImageInfo;
    if (record == nullptr)
        return true;
    const int64_t size = record->GetImageCompressedSize();
    m_ResultValues[2] = static_cast<long>(size);
    m_ResultValues[3] = static_cast<long>(record->GetImageXRes());
    const bool fails = m_bMinimum ? size < m_LimitSize : size > m_LimitSize;
    if (fails) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Image compressed size (%ld) is %s allowed (%ld).", static_cast<long>(size),
                             m_bMinimum ? "below the minimum" : "above the maximum", static_cast<long>(m_LimitSize));
        AddFailure(m_bMinimum ? 107 : 108);
    } else {
        m_ResultValues[1] = 2;
    }
    return true;
}

// ---- test 5 -------------------------------------------------------------------------------------

FrontRearDimensionMismatch::FrontRearDimensionMismatch() : IQATestBaseClass(5) {
    SetIdentity("Front-Rear image dimension mismatch", "DimensionMismatch",
                "This test detemines if the front and rear image sizes are not the same.", 3);
    m_ResultNames[2] = "WidthDifference";
    m_ResultNames[3] = "HeightDifference";
}

void FrontRearDimensionMismatch::UseImageInfoObjects(ImageInfo* front, ImageInfo* rear, IQAColorTypes colorType) {
    if (colorType < IQABitonal || colorType > IQAColor)
        return;
    m_pRecords[2 * colorType] = front;
    m_pRecords[2 * colorType + 1] = rear;
}

bool FrontRearDimensionMismatch::SetDocumentType(const char* documentType) {
    const IQAColorTypes colour = m_pImageInfo ? m_pImageInfo->GetColorType() : IQAColor;
    const char* name = colour == IQABitonal ? "Bitonal" : colour == IQAGrayscale ? "Grayscale" : "Color";
    m_SectionName.Format("%s.%s.%s", documentType ? documentType : "", name, m_ShortName.c_str());
    return true;
}

bool FrontRearDimensionMismatch::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "FrontRearDimensionMismatch::ReadOptionsFromFile()");
    m_LimitWidthDifference = ReadOption("Maximum Width Difference");
    if (m_LimitWidthDifference == -1) {
        LogParameterNotSet("Maximum Width Difference");
        m_bEnabled = false;
        return true;
    }
    m_LimitHeightDifference = ReadOption("Maximum Height Difference");
    if (m_LimitHeightDifference == -1) {
        LogParameterNotSet("Maximum Height Difference");
        m_bEnabled = false;
        return true;
    }
    m_bEnabled = true;
    return true;
}

bool FrontRearDimensionMismatch::ExecuteTest() {
    TestCallLogger call(m_pLog, "FrontRearDimensionMismatch::ExecuteTest()");
    ImageInfo* own = m_pImageInfo;
    if (own == nullptr || !own->IsImagePresent())
        return true;
    const int64_t width = own->GetImageWidthIn10th(), height = own->GetImageHeightIn10th();
    int32_t widthDifference = 0, heightDifference = 0, compared = 0;
    for (int slot = 5; slot >= 0; --slot) {
        ImageInfo* other = m_pRecords[slot];
        if (other == nullptr || other == own || !other->IsImagePresent())
            continue;
        const auto w = static_cast<int32_t>(std::llabs(other->GetImageWidthIn10th() - width));
        const auto h = static_cast<int32_t>(std::llabs(other->GetImageHeightIn10th() - height));
        widthDifference = std::max(widthDifference, w);
        heightDifference = std::max(heightDifference, h);
        ++compared;
    }
    if (compared == 0)
        return true;
    m_ResultValues[2] = widthDifference;
    m_ResultValues[3] = heightDifference;
    if (widthDifference > m_LimitWidthDifference) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Front/rear image width difference (%ld) exceeds the maximum allowed (%ld).",
                             static_cast<long>(widthDifference), static_cast<long>(m_LimitWidthDifference));
        AddFailure(109);
        if (m_ReturnOneFailureReasonPerImage)
            return true;
    }
    if (heightDifference > m_LimitHeightDifference) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Front/rear image height difference (%ld) exceeds the maximum allowed (%ld).",
                             static_cast<long>(heightDifference), static_cast<long>(m_LimitHeightDifference));
        AddFailure(110);
    } else if (m_ResultValues[1] != 1) {
        m_ResultValues[1] = 2;
    }
    return true;
}
