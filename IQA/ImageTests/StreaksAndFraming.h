#pragma once
// Tests 6 and 10 on a bitonal image: bands of largely black rows such as a dirty sensor leaves,
// and the thickness of the frame around the document on each side.

#include "ImageTests/IQATestBaseClass.h"

class HorizontalStreaks : public IQATestBaseClass {
public:
    HorizontalStreaks();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();
    // Counts a run of n streak rows ending below row r.
    void CountStreak(int64_t row, int64_t rows, int64_t bottomFrame);

    int64_t m_MarginSize = 25;
    int64_t m_MinimumStreakHeight = 0;
    int64_t m_MaximumStreakHeight = 0;
    int64_t m_MaximumStreakCount = 0;
    int64_t m_BlackPercentage = 0;
};

class FramingError : public IQATestBaseClass {
public:
    FramingError();
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

private:
    void TestBitonal();

    // Top, left, bottom, right: the last frame measured (pixels) and the maximum (tenths).
    int64_t m_Frame[4] = {};
    int64_t m_Maximum[4] = {};
};
