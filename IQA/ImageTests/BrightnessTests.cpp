#include "ImageTests/BrightnessTests.h"

#include "Logging/IQACallLogger.h"

// A percentage option of this test: the key's value, valid from 0 to maximum.
#define IQA_READ_RANGE(key, maximum, value)                                                                      \
    do {                                                                                                         \
        value = ReadOption(key);                                                                                 \
        if (value == -1) {                                                                                       \
            LogParameterNotSet(key);                                                                             \
            return false;                                                                                        \
        }                                                                                                        \
        if (static_cast<uint64_t>(value) > static_cast<uint64_t>(maximum)) {                                    \
            LogInvalidParameter(key);                                                                            \
            return false;                                                                                        \
        }                                                                                                        \
    } while (0)

// ---- test 7 -------------------------------------------------------------------------------------

ImageTooLight::ImageTooLight() : IQATestBaseClass(7) {
    SetIdentity("Image Too Light", "TooLight", "This test determines whether an image is too light.", 2);
}

bool ImageTooLight::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "ImageTooLight::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (RecordIsBitonal()) {
        m_ResultCount = 2;
        m_ResultNames[2] = "BitonalBlackPixelPercent";
    } else if (RecordIsGrayscale()) {
        m_ResultCount = 3;
        m_ResultNames[2] = "GrayscaleBrightnessPercent";
        m_ResultNames[3] = "GrayscaleContrastPercent";
    } else {
        return true;
    }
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
    m_bEnabled = RecordIsBitonal() ? ReadBitonalOptions() : ReadGrayscaleOptions();
    return true;
}

bool ImageTooLight::ReadBitonalOptions() {
    m_bBlackPercentageInTenths = false;
    int64_t maximum = 1000;
    m_MinimumBlackPercentage = ReadOption("Minimum Black Percentage");
    if (m_MinimumBlackPercentage != -1) {
        m_bBlackPercentageInTenths = true;
    } else {
        m_MinimumBlackPercentage = ReadOption("Minimum Black Percentage In Hundredths Of A Percentage");
        maximum = 10000;
    }
    if (m_MinimumBlackPercentage == -1) {
        LogParameterNotSet("Minimum Black Percentage");
        return false;
    }
    if (static_cast<uint64_t>(m_MinimumBlackPercentage) > static_cast<uint64_t>(maximum)) {
        LogInvalidParameter("Minimum Black Percentage");
        return false;
    }
    return true;
}

bool ImageTooLight::ReadGrayscaleOptions() {
    int64_t value = 0;
    IQA_READ_RANGE("Maximum Brightness Percentage", 1000, value);
    m_MaximumBrightness = static_cast<float>(value);
    IQA_READ_RANGE("Minimum Contrast Percentage", 1000, value);
    m_MinimumContrast = static_cast<float>(value);
    IQA_READ_RANGE("Blackest Pixels Percentage", 100, m_BlackestPixelsPercentage);
    IQA_READ_RANGE("Whitest Pixels Percentage", 100, m_WhitestPixelsPercentage);
    return true;
}

bool ImageTooLight::ExecuteTest() {
    TestCallLogger call(m_pLog, "ImageTooLight::ExecuteTest()");
    if (RecordIsBitonal()) {
        TestBitonal();
        return true;
    }
    if (RecordIsGrayscale()) {
        TestGrayscale();
        return true;
    }
    return false;
}

void ImageTooLight::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    const int64_t black = record->GetBlackPixelCount(static_cast<int32_t>(m_MarginSize));
    const int64_t total = record->GetPixelCount(static_cast<int32_t>(m_MarginSize));
    if (total <= 0) {
        LogTestMessage(" - The margin leaves no pixels to count.");
        return;
    }
    auto percent = static_cast<int64_t>(static_cast<float>(black) * 10000.0f / static_cast<float>(total) + 0.5);
    if (m_bBlackPercentageInTenths)
        percent = static_cast<int64_t>(static_cast<float>(percent) / 10.0f + 0.5);
    m_ResultValues[2] = static_cast<long>(percent);
    if (percent < m_MinimumBlackPercentage) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Black pixel percentage (%ld) is below the minimum allowed (%ld).",
                             static_cast<long>(percent), static_cast<long>(m_MinimumBlackPercentage));
        AddFailure(113);
    } else {
        m_ResultValues[1] = 2;
    }
}

void ImageTooLight::TestGrayscale() {
    ImageInfo* record = m_pImageInfo;
    // Grey levels are read from 8-bit images only.
    if (record->GetBitsPerPixel() != 8)
        return;
    const auto margin = static_cast<int32_t>(m_MarginSize);
    const auto white = static_cast<float>(
        record->GetBlackestOrWhitestPixelsAvg(margin, WhitestPixels, static_cast<int32_t>(m_WhitestPixelsPercentage)));
    const auto black = static_cast<float>(record->GetBlackestOrWhitestPixelsAvg(
        margin, BlackestPixels, static_cast<int32_t>(m_BlackestPixelsPercentage)));
    const float brightness = white / 255.0f * 1000.0f;
    const float contrast = (white - black) / 255.0f * 1000.0f;
    m_ResultValues[2] = static_cast<long>(brightness + 0.5);
    m_ResultValues[3] = static_cast<long>(contrast + 0.5);
    if (brightness > m_MaximumBrightness && contrast < m_MinimumContrast) {
        m_ResultValues[1] = 1;
        const QDR::CString bright = QDR::FormatText("Brightness Percentage (%ld) is above the maximum allowed (%ld).",
                                                    static_cast<long>(brightness), static_cast<long>(m_MaximumBrightness));
        const QDR::CString flat = QDR::FormatText("Contrast Percentage (%ld) is below the minimum allowed (%ld).",
                                                  static_cast<long>(contrast), static_cast<long>(m_MinimumContrast));
        m_FailureText.Format("%s %s", bright.c_str(), flat.c_str());
        AddFailure(113);
    } else {
        m_ResultValues[1] = 2;
    }
}

// ---- test 8 -------------------------------------------------------------------------------------

ImageTooDark::ImageTooDark() : IQATestBaseClass(8) {
    SetIdentity("Image Too Dark", "TooDark", "This test determines whether an image is too dark.", 2);
}

bool ImageTooDark::ReadOptionsFromFile() {
    TestCallLogger call(m_pLog, "ImageTooDark::ReadOptionsFromFile()");
    m_bEnabled = false;
    if (RecordIsBitonal())
        m_ResultNames[2] = "BitonalBlackPixelPercent";
    else if (RecordIsGrayscale())
        m_ResultNames[2] = "GrayscaleBrightnessPercent";
    else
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
    m_bEnabled = [this] {
        if (RecordIsBitonal()) {
            IQA_READ_RANGE("Maximum Black Percentage", 1000, m_MaximumBlackPercentage);
            return true;
        }
        IQA_READ_RANGE("Minimum Brightness Percentage", 1000, m_MinimumBrightness);
        IQA_READ_RANGE("Whitest Pixels Percentage", 100, m_WhitestPixelsPercentage);
        return true;
    }();
    return true;
}

bool ImageTooDark::ExecuteTest() {
    TestCallLogger call(m_pLog, "ImageTooDark::ExecuteTest()");
    if (RecordIsBitonal()) {
        TestBitonal();
        return true;
    }
    if (RecordIsGrayscale()) {
        TestGrayscale();
        return true;
    }
    return false;
}

void ImageTooDark::TestBitonal() {
    ImageInfo* record = m_pImageInfo;
    const int64_t black = record->GetBlackPixelCount(static_cast<int32_t>(m_MarginSize));
    const int64_t total = record->GetPixelCount(static_cast<int32_t>(m_MarginSize));
    if (total <= 0) {
        LogTestMessage(" - The margin leaves no pixels to count.");
        return;
    }
    const auto percent = static_cast<int64_t>(static_cast<float>(black) * 1000.0f / static_cast<float>(total) + 0.5);
    m_ResultValues[2] = static_cast<long>(percent);
    if (percent > m_MaximumBlackPercentage) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Black pixel percentage (%ld) is above the maximum allowed (%ld).",
                             static_cast<long>(percent), static_cast<long>(m_MaximumBlackPercentage));
        AddFailure(114);
    } else {
        m_ResultValues[1] = 2;
    }
}

void ImageTooDark::TestGrayscale() {
    ImageInfo* record = m_pImageInfo;
    if (record->GetBitsPerPixel() != 8)
        return;
    const auto white = static_cast<float>(record->GetBlackestOrWhitestPixelsAvg(
        static_cast<int32_t>(m_MarginSize), WhitestPixels, static_cast<int32_t>(m_WhitestPixelsPercentage)));
    const float brightness = white / 255.0f * 1000.0f;
    m_ResultValues[2] = static_cast<long>(brightness + 0.5);
    if (brightness < static_cast<float>(m_MinimumBrightness)) {
        m_ResultValues[1] = 1;
        m_FailureText.Format("Brightness Percentage(%ld) is below the minimum allowed (%ld).",
                             static_cast<long>(brightness), static_cast<long>(m_MinimumBrightness));
        AddFailure(114);
    } else {
        m_ResultValues[1] = 2;
    }
}
