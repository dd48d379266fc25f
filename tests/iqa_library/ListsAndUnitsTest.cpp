// The failure list and the unit conversions that every image test shares.

#include "ImageTests/IQATestBaseClass.h"
#include "Utility/IdStringList.h"

#include <gtest/gtest.h>

namespace {

TEST(IqaFailureList, AnswersEntriesOneToCountAndWritesNothingOutsideThem) {
    IdStringList list;
    list.Add(111, "first", 0);
    list.Add(112, "second", 7);
    ASSERT_EQ(list.GetCount(), 2);
    long id = 0, value = 0;
    QDR::CString text;
    ASSERT_TRUE(list.GetEntry(2, id, text, value));
    EXPECT_EQ(id, 112);
    EXPECT_STREQ(text.c_str(), "second");
    EXPECT_EQ(value, 7);
    for (int index : {0, 3, -1}) {
        long untouchedId = -5, untouchedValue = -6;
        QDR::CString untouchedText("kept");
        EXPECT_FALSE(list.GetEntry(index, untouchedId, untouchedText, untouchedValue)) << index;
        EXPECT_FALSE(list.GetEntry(index, untouchedId)) << index;
        EXPECT_FALSE(list.GetEntry(index, untouchedText)) << index;
        EXPECT_EQ(untouchedId, -5);
        EXPECT_EQ(untouchedValue, -6);
        EXPECT_STREQ(untouchedText.c_str(), "kept");
    }
    list.ClearList();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.GetEntry(1, id));
}

TEST(IqaUnits, RoundHalfUpAndCutTowardZero) {
    struct Case {
        double inches;
        int32_t tenths, hundredths, thousandths;
    } cases[] = {
        {1.26, 13, 126, 1260},
        {-0.004, 0, 0, -3},
        {0.0449, 0, 4, 45},
        {3.0, 30, 300, 3000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IQATestBaseClass::ConvertToTenthsOfInches(c.inches), c.tenths) << c.inches;
        EXPECT_EQ(IQATestBaseClass::ConvertToHundredthsOfInches(c.inches), c.hundredths) << c.inches;
        EXPECT_EQ(IQATestBaseClass::ConvertToThousandthsOfInches(c.inches), c.thousandths) << c.inches;
    }
}

} // namespace
