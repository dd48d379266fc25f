#pragma once
// Tests 6 to 14. They hold their place, identity and option section in every test array; their
// measurements are not built into this library yet, so a run leaves them without an outcome
// (result 1 stays 0) and without failures.

#include "ImageTests/IQATestBaseClass.h"

class PendingTest : public IQATestBaseClass {
public:
    // How the test's option section is named.
    enum SectionForm {
        // document type.side.colour type.short name, "Grayscale" for a binarised image
        SideColour,
        // document type.short name
        DocumentOnly,
        // document type.side.short name
        SideOnly,
    };

    bool SetDocumentType(const char* documentType) override;
    bool ReadOptionsFromFile() override { return true; }
    bool ExecuteTest() override { return true; }

protected:
    PendingTest(long id, const char* name, const char* shortName, const char* description, long results,
                SectionForm form);

private:
    SectionForm m_Form;
};

#define IQA_PENDING_TEST(ClassName)                                                                              \
    class ClassName : public PendingTest {                                                                       \
    public:                                                                                                      \
        ClassName();                                                                                             \
    };

IQA_PENDING_TEST(HorizontalStreaks)
IQA_PENDING_TEST(ImageTooLight)
IQA_PENDING_TEST(ImageTooDark)
IQA_PENDING_TEST(CarbonStrip)
IQA_PENDING_TEST(FramingError)
IQA_PENDING_TEST(ExcessiveSkew)
IQA_PENDING_TEST(TornEdges)
IQA_PENDING_TEST(TornCorners)
IQA_PENDING_TEST(SpotNoise)
#undef IQA_PENDING_TEST
