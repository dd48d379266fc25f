// Matrix arithmetic of the classifiers' linear models.

#include "CMatrix.h"
#include "MICRQuill.h"

#include <gtest/gtest.h>

namespace {

CMatrix FromText(const char* text) {
    CMatrix m;
    m = text;
    return m;
}

void ExpectElements(CMatrix m, int rows, int columns, std::initializer_list<double> values,
                    bool error = false) {
    EXPECT_EQ(rows, m.m_rows);
    EXPECT_EQ(columns, m.m_cols);
    EXPECT_EQ(error, m.m_error);
    int i = 0;
    for (double value : values) {
        EXPECT_DOUBLE_EQ(value, m(i / columns, i % columns)) << "element " << i;
        ++i;
    }
}

TEST(CMatrix, ParsesTextIntoRowsAndColumns) {
    ExpectElements(FromText("1,2;3,4"), 2, 2, {1, 2, 3, 4});
    ExpectElements(FromText(""), 1, 1, {0});
    CMatrix ragged = FromText("1,2,3;4");
    EXPECT_EQ(2, ragged.m_rows);
    EXPECT_EQ(1, ragged.m_cols);
    EXPECT_DOUBLE_EQ(2, ragged(1, 0));
    ExpectElements(FromText(" 2.5e1 ,x;-3,7abc"), 2, 2, {25, 0, -3, 7});
    EXPECT_DOUBLE_EQ(99999.0, FromText("1,2;3,4")(2, 0));
    EXPECT_DOUBLE_EQ(99999.0, FromText("1,2;3,4")(0, -1));
    // Counts beyond the fixed store give no matrix.
    std::string wide(20000, ',');
    CMatrix overflow = FromText(wide.c_str());
    EXPECT_EQ(0, overflow.m_rows);
    EXPECT_TRUE(overflow.m_error);
}

TEST(CMatrix, DeterminantAndInverseByCofactors) {
    CMatrix a = FromText("1,2;3,4");
    EXPECT_DOUBLE_EQ(-2, a.Det());
    ExpectElements(a ^ -1, 2, 2, {-2, 1, 1.5, -0.5});
    EXPECT_DOUBLE_EQ(6, FromText("2,0,1;1,3,2;1,1,2").Det());
    CMatrix product = FromText("2,0,1;1,3,2;1,1,2") * (FromText("2,0,1;1,3,2;1,1,2") ^ -1);
    ExpectElements(product, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    for (const char* text : {"1,2;2,4", "1,2,3;4,5,6"}) {
        CMatrix inverse = FromText(text) ^ -1;
        EXPECT_EQ(0, inverse.m_rows) << text;
        EXPECT_TRUE(inverse.m_error) << text;
    }
    CMatrix empty;
    EXPECT_TRUE((empty ^ -1).m_error);
    EXPECT_TRUE((a ^ 0).m_error);
    EXPECT_TRUE((a ^ -2).m_error);
    ExpectElements(a ^ 2, 2, 2, {0, 0, 0, 0});
    ExpectElements(FromText("4") ^ -1, 1, 1, {0});
}

TEST(CMatrix, ProductsSumsAndTransposesCheckTheirCounts) {
    CMatrix a = FromText("1,2,3;4,5,6"), b = FromText("1,0;0,1;1,1");
    ExpectElements(a * b, 2, 2, {4, 5, 10, 11});
    CMatrix refused = a * a;
    EXPECT_EQ(0, refused.m_rows);
    EXPECT_FALSE(refused.m_error);
    EXPECT_EQ(0, (FromText("1,2;3,4") + a).m_rows);
    CMatrix e1, e2;
    EXPECT_EQ(0, (e1 + e2).m_rows);
    ExpectElements(a + a, 2, 3, {2, 4, 6, 8, 10, 12});
    ExpectElements(a - a, 2, 3, {0, 0, 0, 0, 0, 0});
    ExpectElements(-a, 2, 3, {-1, -2, -3, -4, -5, -6});
    ExpectElements(a * 0.5, 2, 3, {0.5, 1, 1.5, 2, 2.5, 3});
    CMatrix t = a.T();
    EXPECT_EQ(3, t.m_rows);
    EXPECT_EQ(2, t.m_cols);
    EXPECT_DOUBLE_EQ(a(1, 2), t(2, 1));
    EXPECT_TRUE(CMatrix().T().m_error);
}

TEST(CMatrix, MeansCovarianceOnesAndZeros) {
    CMatrix a = FromText("1,2,3;4,5,6");
    ExpectElements(a.Mean(), 2, 1, {2, 5});
    CMatrix x = FromText("1,2,3;2,4,6");
    ExpectElements(Cov(&x), 2, 2, {2.0 / 3, 4.0 / 3, 4.0 / 3, 8.0 / 3});
    CMatrix target;
    Ones(2, 3, &target);
    ExpectElements(target, 2, 3, {1, 1, 1, 1, 1, 1});
    Zeros(1, 1, &target);
    ExpectElements(target, 1, 1, {0});
    CMatrix copy(a);
    ExpectElements(copy, 2, 3, {1, 2, 3, 4, 5, 6});
    CMatrix filled;
    const double values[] = {1, 2, 3, 4};
    filled.InsertMatrixFromVector(values, 2, 2);
    filled.InsertMatrixElem(9, 1, 1);
    ExpectElements(filled, 2, 2, {1, 2, 3, 9});
}

TEST(CMatrix, TheLinearModelAndTheTransposeOfTheClassifiers) {
    CMatrix x = FromText("1;2"), W = FromText("1,0;0,1"), b = FromText("1;1"), W2 = FromText("1,0,1;0,1,1"),
            b2 = FromText("0;0;1"), out;
    // T(W2) x (T(W) x x + b) + b2 = T(W2) x (2; 3) + b2.
    Classification(&x, &W, &b, &W2, &b2, &out);
    ExpectElements(out, 3, 1, {2, 3, 6});
    CMatrix a = FromText("1,2,3;4,5,6");
    ExpectElements(velkProva(&a), 3, 2, {1, 4, 2, 5, 3, 6});
    ExpectElements(velkProva(nullptr), 0, 0, {});
}

TEST(CMatrix, ElementsOutsideTheStoreReadAsOutsideTheCounts) {
    // The counts are the caller's to set: a position past the fixed store is never read.
    CMatrix m;
    m.m_rows = 200;
    m.m_cols = 100;
    m.InsertMatrixElem(7, 99, 99);
    EXPECT_DOUBLE_EQ(7, m(99, 99));
    EXPECT_DOUBLE_EQ(99999.0, m(100, 0));
    EXPECT_DOUBLE_EQ(99999.0, m(199, 99));
}

} // namespace
