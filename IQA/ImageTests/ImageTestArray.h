#pragma once
// The fourteen tests of one side and colour type, the image records they measure, and the error
// code of the last operation.

#include "ImageTests/IQATestBaseClass.h"
#include "ImageTests/ImageInfo.h"
#include "ImageTests/IQATypes.h"
#include "Utility/RasterImage.h"

#include <memory>
#include <vector>

class IQALog;
class ImageBinarization;

class ImageTestArray {
public:
    static constexpr long TestCount = 14;

    ImageTestArray();
    virtual ~ImageTestArray();
    ImageTestArray(const ImageTestArray&) = delete;
    ImageTestArray& operator=(const ImageTestArray&) = delete;

    void Initialize(IQASides side, IQAColorTypes colorType, RasterImage* decoder, ImageBinarization* binarization);
    void DiscardImageTests();
    void SetImageControl(ProcessedImageTypes kind, RasterImage* decoder);
    bool UseImage(IQASides side, IQAColorTypes colorType, const void* data, int64_t byteCount, int64_t page,
                  int format);
    void UseImagePair(ImageInfo* front, ImageInfo* rear, IQAColorTypes colorType);
    ImageInfo* GetImageInfo() { return &m_Delivered; }
    void SetPreBinarizedImageInfo(ImageInfo* record) { m_pPreBinarized = record; }
    ImageInfo* GetPreBinarizedImageInfo() const { return m_pPreBinarized; }
    bool StartGrayscaleConversion();
    bool StartNewDocument();
    bool ReloadOptions();
    bool SetDocumentType(const char* name);

    long GetTestCount() const { return m_TestCount; }
    bool GetTestID(long number, long& id);
    bool GetTestName(long id, QDR::CString& name);
    bool GetTestResultCount(long id, long& count);
    bool GetTestResultName(long id, long resultId, QDR::CString& name);
    bool GetTestResultID(long id, long resultNumber, long& resultId);
    bool GetTestResultValue(long id, long resultId, long& value);
    bool GetTestFailureCount(long id, long& count);
    bool GetTestFailureID(long id, long failureNumber, long& failureId);
    bool GetTestFailureText(long id, long failureNumber, QDR::CString& text);
    bool GetTestTime(long id, long& time);
    IQATestBaseClass* GetTest(long id);
    IQAErrors GetLastError() const { return m_LastError; }
    bool HaveImage() const { return m_Delivered.IsImagePresent(); }
    bool AnyTestFailed();
    void UseLog(IQALog* log);

private:
    // The test of that id, or null with error 6.
    IQATestBaseClass* Test(long id);

    ImageInfo m_Delivered;
    RasterImage m_BinarizedImage;
    ImageInfo m_Binarized;
    ImageInfo* m_pPreBinarized = nullptr;
    long m_TestCount = 0;
    IQAErrors m_LastError = IQAError_NoError;
    std::vector<std::unique_ptr<IQATestBaseClass>> m_Tests;
    IQALog* m_pLog = nullptr;
    ImageBinarization* m_pBinarization = nullptr;
};
