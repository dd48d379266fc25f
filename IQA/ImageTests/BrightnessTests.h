#pragma once
// Tests 7 and 8: too few or too many black pixels in a bitonal image; a grey image too bright and
// too flat, or not bright enough. A margin along the borders is left out of the count.

#include "ImageTests/IQATestBaseClass.h"

class ImageTooLight : public IQATestBaseClass {
public:
    ImageTooLight();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    bool ReadBitonalOptions();
    bool ReadGrayscaleOptions();
    void TestBitonal();
    void TestGrayscale();

    int64_t m_MarginSize = 25;
    int64_t m_MinimumBlackPercentage = 0;
    bool m_bBlackPercentageInTenths = false;
    float m_MaximumBrightness = 1000;
    float m_MinimumContrast = 0;
    int64_t m_BlackestPixelsPercentage = 0;
    int64_t m_WhitestPixelsPercentage = 0;
};

class ImageTooDark : public IQATestBaseClass {
public:
    ImageTooDark();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();
    void TestGrayscale();

    int64_t m_MarginSize = 25;
    int64_t m_MaximumBlackPercentage = 0;
    int64_t m_MinimumBrightness = 0;
    int64_t m_WhitestPixelsPercentage = 0;
};
