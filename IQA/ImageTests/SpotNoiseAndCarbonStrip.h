#pragma once
// Tests 14 and 9 on a bitonal image: small specks of black per area, and on the rear image a band
// of largely black rows where the carbon strip on the back of a document shows.

#include "ImageTests/IQATestBaseClass.h"

class SpotNoise : public IQATestBaseClass {
public:
    SpotNoise();
    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();

    int64_t m_MarginSize = 25;
    int64_t m_Threshold = 0;
    SpotTypes m_SpotType = FSTCSpot;
};

class CarbonStrip : public IQATestBaseClass {
public:
    CarbonStrip();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();
    bool IsCarbonStripInZone(int64_t firstRow, int64_t lastRow, int64_t threshold, int64_t stripRows);
    static bool IsCarbonStrip(int64_t run, int64_t stripRows) { return run >= stripRows; }

    int64_t m_MinimumStripHeight = 0;
    int64_t m_BlackPercentage = 0;
};
