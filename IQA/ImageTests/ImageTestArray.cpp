#include "ImageTests/ImageTestArray.h"

#include "Binarization/ImageBinarization.h"
#include "ImageTests/BrightnessTests.h"
#include "ImageTests/ExcessiveSkew.h"
#include "ImageTests/SizeTests.h"
#include "ImageTests/SpotNoiseAndCarbonStrip.h"
#include "ImageTests/StreaksAndFraming.h"
#include "ImageTests/TornEdges.h"
#include "Logging/IQACallLogger.h"

using QDR::CString;

ImageTestArray::ImageTestArray() = default;

ImageTestArray::~ImageTestArray() = default;

void ImageTestArray::Initialize(IQASides side, IQAColorTypes colorType, RasterImage* decoder,
                                ImageBinarization* binarization) {
    ImageTestArrayCallLogger call(m_pLog, "ImageTestArray::Initialize()");
    m_Delivered.SetImageType(side, colorType, DeliveredImage);
    m_Delivered.UseImageCtrl(decoder);
    m_pBinarization = binarization;
    if (colorType == IQAGrayscale) {
        m_Binarized.SetImageType(side, IQABitonal, BinarizedImage);
        m_Binarized.UseImageCtrl(&m_BinarizedImage);
    }
    m_Tests.clear();
    m_Tests.push_back(std::make_unique<UndersizeImage>());
    m_Tests.push_back(std::make_unique<OversizeImage>());
    m_Tests.push_back(std::make_unique<BelowMinCompressedSize>());
    m_Tests.push_back(std::make_unique<AboveMaxCompressedSize>());
    m_Tests.push_back(std::make_unique<FrontRearDimensionMismatch>());
    m_Tests.push_back(std::make_unique<HorizontalStreaks>());
    m_Tests.push_back(std::make_unique<ImageTooLight>());
    m_Tests.push_back(std::make_unique<ImageTooDark>());
    m_Tests.push_back(std::make_unique<CarbonStrip>());
    m_Tests.push_back(std::make_unique<FramingError>());
    m_Tests.push_back(std::make_unique<ExcessiveSkew>());
    m_Tests.push_back(std::make_unique<TornEdges>());
    m_Tests.push_back(std::make_unique<TornCorners>());
    m_Tests.push_back(std::make_unique<SpotNoise>());
    m_TestCount = TestCount;
    for (auto& test : m_Tests) {
        test->UseImageTestArrayObject(this);
        const long id = test->GetTestID();
        const bool bitonalTest = id == 6 || id >= 9;
        test->UseImageInfoObject(colorType == IQAGrayscale && bitonalTest ? &m_Binarized : &m_Delivered);
    }
}

void ImageTestArray::DiscardImageTests() {
    m_Tests.clear();
    m_TestCount = 0;
    m_Binarized.DiscardImage();
    m_Binarized.UseImageCtrl(nullptr);
}

void ImageTestArray::SetImageControl(ProcessedImageTypes kind, RasterImage* decoder) {
    if (kind == DeliveredImage)
        m_Delivered.UseImageCtrl(decoder);
    else
        m_Binarized.UseImageCtrl(decoder);
}

bool ImageTestArray::UseImage(IQASides side, IQAColorTypes colorType, const void* data, int64_t byteCount,
                              int64_t page, int format) {
    m_Delivered.SetImageType(side, colorType, DeliveredImage);
    if (!m_Delivered.UseImage(data, byteCount, page, format)) {
        // A refused image leaves the slot empty, also of the earlier image's binarised form.
        m_Delivered.DiscardImage();
        m_Binarized.DiscardImage();
        m_LastError = IQAError_UnableToUseImage;
        return false;
    }
    if (colorType == IQAGrayscale && m_Binarized.GetImageCtrl() != nullptr) {
        // The binarised image of a new greyscale image starts out empty, with its size.
        m_Binarized.DiscardImage();
        m_Binarized.LoadBitmapInfo(ImageSourceOtherRecord, nullptr, 0, &m_Delivered, 0);
    }
    m_LastError = IQAError_NoError;
    return true;
}

void ImageTestArray::UseImagePair(ImageInfo* front, ImageInfo* rear, IQAColorTypes colorType) {
    if (auto* test = dynamic_cast<FrontRearDimensionMismatch*>(m_Tests.size() >= 5 ? m_Tests[4].get() : nullptr))
        test->UseImageInfoObjects(front, rear, colorType);
}

bool ImageTestArray::StartGrayscaleConversion() {
    ImageTestArrayCallLogger call(m_pLog, "ImageTestArray::StartGC()");
    const int16_t depth = m_Delivered.GetBitsPerPixel();
    if (m_Delivered.GetImageCtrl() == nullptr || m_Binarized.GetImageCtrl() == nullptr) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Invalid image controls.");
        return false;
    }
    if (!m_Delivered.IsImagePresent()) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Grayscale image is not present.");
        return false;
    }
    if (depth != 8) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Grayscale image error: Expected bits per pixel(8); bpp found(%d).", depth);
        return false;
    }
    if (m_pBinarization == nullptr) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Failed to start GC.");
        return false;
    }
    m_pBinarization->StartConversion(m_Delivered.GetImageCtrl(), m_Binarized.GetImageCtrl());
    return true;
}

bool ImageTestArray::StartNewDocument() {
    for (auto& test : m_Tests)
        test->ClearTestResults();
    m_Delivered.DiscardImage();
    m_Binarized.DiscardImage();
    m_pPreBinarized = nullptr;
    return true;
}

bool ImageTestArray::ReloadOptions() {
    for (auto& test : m_Tests)
        test->ReadOptionsFromFile();
    return true;
}

bool ImageTestArray::SetDocumentType(const char* name) {
    for (auto& test : m_Tests)
        test->SetDocumentType(name);
    return true;
}

IQATestBaseClass* ImageTestArray::Test(long id) {
    if (id < 1 || id > m_TestCount || static_cast<size_t>(id) > m_Tests.size()) {
        m_LastError = IQAError_InvalidTestID;
        return nullptr;
    }
    return m_Tests[static_cast<size_t>(id - 1)].get();
}

IQATestBaseClass* ImageTestArray::GetTest(long id) {
    IQATestBaseClass* test = Test(id);
    if (test)
        m_LastError = IQAError_NoError;
    return test;
}

bool ImageTestArray::GetTestID(long number, long& id) {
    if (number < 1 || number > m_TestCount) {
        m_LastError = IQAError_InvalidTestNumber;
        return false;
    }
    id = number;
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestName(long id, CString& name) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    name = test->GetTestName();
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestResultCount(long id, long& count) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    count = test->GetTestResultCount();
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestResultName(long id, long resultId, CString& name) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    if (!test->GetTestResultName(resultId, name)) {
        m_LastError = IQAError_InvalidTestResultID;
        return false;
    }
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestResultID(long id, long resultNumber, long& resultId) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    int64_t value = 0;
    if (!test->GetTestResultID(resultNumber, value)) {
        m_LastError = IQAError_InvalidTestResultNumber;
        return false;
    }
    resultId = static_cast<long>(value);
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestResultValue(long id, long resultId, long& value) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    int64_t result = 0;
    if (!test->GetTestResultValue(resultId, result)) {
        m_LastError = IQAError_InvalidTestResultID;
        return false;
    }
    value = static_cast<long>(result);
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestFailureCount(long id, long& count) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    count = test->GetTestFailureCount();
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestFailureID(long id, long failureNumber, long& failureId) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    int64_t value = 0;
    if (!test->GetTestFailureID(failureNumber, value)) {
        m_LastError = IQAError_InvalidTestFailureNumber;
        return false;
    }
    failureId = static_cast<long>(value);
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestFailureText(long id, long failureNumber, CString& text) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    if (!test->GetTestFailureText(failureNumber, text)) {
        m_LastError = IQAError_InvalidTestFailureNumber;
        return false;
    }
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::GetTestTime(long id, long& time) {
    IQATestBaseClass* test = Test(id);
    if (!test)
        return false;
    time = test->GetTestTime();
    m_LastError = IQAError_NoError;
    return true;
}

bool ImageTestArray::AnyTestFailed() {
    if (!m_Delivered.IsImagePresent())
        return false;
    for (auto& test : m_Tests)
        if (test->GetTestFailureCount() > 0)
            return true;
    return false;
}

void ImageTestArray::UseLog(IQALog* log) {
    m_pLog = log;
    m_Delivered.UseLog(log);
    m_Binarized.UseLog(log);
}
