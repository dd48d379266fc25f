#pragma once
// Tests 1 to 5: width and height against minimums and maximums, compressed size against a minimum
// and a maximum, and the size difference from the document's other images.

#include "ImageTests/IQATestBaseClass.h"

// Tests 1 and 2 differ only in their direction and texts.
class SizeLimitTest : public IQATestBaseClass {
public:
    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

protected:
    SizeLimitTest(long id, bool minimum);

private:
    bool m_bMinimum;
    int64_t m_LimitWidth = 0;
    int64_t m_LimitHeight = 0;
    bool m_bOldUnits = false;
};

class UndersizeImage : public SizeLimitTest {
public:
    UndersizeImage();
};

class OversizeImage : public SizeLimitTest {
public:
    OversizeImage();
};

// Tests 3 and 4.
class CompressedSizeTest : public IQATestBaseClass {
public:
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;

protected:
    CompressedSizeTest(long id, bool minimum);

private:
    bool m_bMinimum;
    int64_t m_LimitSize = 0;
};

class BelowMinCompressedSize : public CompressedSizeTest {
public:
    BelowMinCompressedSize();
};

class AboveMaxCompressedSize : public CompressedSizeTest {
public:
    AboveMaxCompressedSize();
};

class FrontRearDimensionMismatch : public IQATestBaseClass {
public:
    FrontRearDimensionMismatch();
    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override;
    bool ExecuteTest() override;
    void UseImageInfoObjects(ImageInfo* front, ImageInfo* rear, IQAColorTypes colorType);

private:
    int64_t m_LimitWidthDifference = 0;
    int64_t m_LimitHeightDifference = 0;
    // Front and rear record of bitonal, greyscale and colour.
    ImageInfo* m_pRecords[6] = {};
};
