#include "ImageTests/PendingTests.h"

#include "ImageTests/ImageInfo.h"

PendingTest::PendingTest(long id, const char* name, const char* shortName, const char* description, long results,
                         SectionForm form)
    : IQATestBaseClass(id), m_Form(form) {
    SetIdentity(name, shortName, description, results);
}

bool PendingTest::SetDocumentType(const char* documentType) {
    const char* type = documentType ? documentType : "";
    const ImageInfo* record = m_pImageInfo;
    const QDR::CString side = record ? record->GetSideString() : QDR::CString("Unknown");
    switch (m_Form) {
    case DocumentOnly:
        m_SectionName.Format("%s.%s", type, m_ShortName.c_str());
        break;
    case SideOnly:
        m_SectionName.Format("%s.%s.%s", type, side.c_str(), m_ShortName.c_str());
        break;
    case SideColour: {
        const QDR::CString colour = record == nullptr                                ? QDR::CString("Unknown")
                                    : record->GetProcessedImageType() == BinarizedImage ? QDR::CString("Grayscale")
                                                                                     : record->GetColorTypeString();
        m_SectionName.Format("%s.%s.%s.%s", type, side.c_str(), colour.c_str(), m_ShortName.c_str());
        break;
    }
    }
    return true;
}

HorizontalStreaks::HorizontalStreaks()
    : PendingTest(6, "Horizontal Streaks", "HorizontalStreaks", "This test checks for horizonal streaks.", 4,
                  SideColour) {}
ImageTooLight::ImageTooLight()
    : PendingTest(7, "Image Too Light", "TooLight", "This test determines whether an image is too light.", 2,
                  SideColour) {}
ImageTooDark::ImageTooDark()
    : PendingTest(8, "Image Too Dark", "TooDark", "This test determines whether an image is too dark.", 2,
                  SideColour) {}
CarbonStrip::CarbonStrip()
    : PendingTest(9, "Carbon Strip Detected", "CarbonStrip",
                  "This test determines whether a carbon strip is present on the rear image.", 1, SideColour) {}
FramingError::FramingError()
    : PendingTest(10, "Document Framing Error", "FramingError", "This test checks for document framing errors.", 5,
                  SideColour) {}
ExcessiveSkew::ExcessiveSkew()
    : PendingTest(11, "Excessive Skew", "ExcessiveSkew", "This test checks for document framing errors.", 2,
                  SideColour) {}
TornEdges::TornEdges()
    : PendingTest(12, "Torn Edges", "TornEdges", "This test checks for torn edges of a document.", 9, DocumentOnly) {}
TornCorners::TornCorners()
    : PendingTest(13, "Torn Corners", "TornCorners", "This test checks for torn corners of a document.", 9,
                  DocumentOnly) {}
SpotNoise::SpotNoise()
    : PendingTest(14, "Excessive Spot Noise", "SpotNoise", "This test checks for excessive spot noise.", 2,
                  SideOnly) {}
