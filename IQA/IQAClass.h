#pragma once
// The engine behind the IQA_ exports: the log, the options file, the decoders of the document's
// images and six test arrays, one per side (front, rear) and colour type (bitonal, greyscale,
// colour). Every operation records an error code as the last error and logs its text.

#include "ImageProcessing/QdTiffImage.h"
#include "ImageTests/IQATypes.h"
#include "ImageTests/ImageTestArray.h"
#include "Support/IniFile.h"
#include "Support/QdrString.h"
#include "Utility/CImagesWindow.h"
#include "Utility/IQAImageFileFormatReader.h"
#include "Utility/RasterImage.h"

#include <cstdint>
#include <memory>
#include <vector>

class IQALog;
class ImageBinarization;

class CIQAClass {
public:
    static const char* const version;

    CIQAClass();
    ~CIQAClass();
    CIQAClass(const CIQAClass&) = delete;
    CIQAClass& operator=(const CIQAClass&) = delete;

    bool Startup();
    bool Shutdown();
    QDR::CString GetVersion();

    bool ReadImageMemory(long side, long colorType, long address, long byteCount);
    bool HaveImage(long side, long colorType);
    bool StartNewDocument();
    void CopyImages(bool copy);

    long GetTestCount(long side, long colorType);
    long GetTestID(long side, long colorType, long testNumber);
    QDR::CString GetTestName(long side, long colorType, long testId);
    long GetTestResultCount(long side, long colorType, long testId);
    QDR::CString GetTestResultName(long side, long colorType, long testId, long resultId);
    long GetTestResultID(long side, long colorType, long testId, long resultNumber);
    long GetTestResultValue(long side, long colorType, long testId, long resultId);
    long GetTestFailureCount(long side, long colorType, long testId);
    long GetTestFailureID(long side, long colorType, long testId, long failureNumber);
    QDR::CString GetTestFailureText(long side, long colorType, long testId, long failureNumber);
    long GetTestTime(long side, long colorType, long testId);
    bool AnyTestFailed();

    QDR::CString CallPassthroughMethod(const char* command);
    QDR::CString CallIQAPassthroughMethod(const QDR::CString& name, const std::vector<QDR::CString>& arguments);
    // "Name(arguments)": the name, and the arguments split at commas, double quotes keeping a text
    // together.
    static QDR::CString GetMethodNameFromString(const char* command);
    static std::vector<QDR::CString> GetArgumentsFromString(const char* command);

    bool SetOptionFileName(const char* path);
    QDR::CString GetOptionFileName() { return m_OptionsFile.GetFileName(); }
    bool ReloadOptions();
    bool SetOptionValueBool(const char* section, const char* key, bool value);
    bool GetOptionValueBool(const char* section, const char* key);
    bool SetOptionValueInt(const char* section, const char* key, long value);
    long GetOptionValueInt(const char* section, const char* key);
    bool SetDocumentType(const char* documentType);
    QDR::CString GetDocumentType();
    bool SetLogOptionsFileName(const char* fileName);
    QDR::CString GetLogOptionsFileName() { return m_LogOptionsFileName; }

    long ReadImageFile(const char* path);
    bool ReadImageFileEx(IQASides side, IQAColorTypes colorType, long page, const char* path);

    IQAErrors GetLastError() const { return m_LastError; }
    IQALog* GetLog() const { return m_pLog; }
    bool IsStarted() const { return m_bStarted; }

    // The values the result queries answer when they fail.
    static constexpr long ResultValueNotAvailable = 0xFFFF0000L;
    static constexpr long FailureCountNotAvailable = -1;

private:
    static constexpr long AutomaticSide = -100;
    static constexpr long AutomaticColorType = -100;

    void SetupDefaultFiles();
    void Cleanup();
    // Records the error and logs "ERROR: <text>" with or without a full stop.
    void Fail(IQAErrors error, bool fullStop);
    // The started, enabled, side and colour type checks of a query; false with the error logged.
    bool CheckQuery(long side, long colorType, bool needsStarted);
    ImageTestArray& Array(long side, long colorType) { return m_Tests[side][colorType == IQAPreBinarized ? 0 : colorType]; }
    void ArrayFailed(const char* operation, long side, long colorType, ImageTestArray& array);

    bool GetImageFileInfo(const char* path, int& pages);
    bool LoadImageFromDisk(const char* path);
    bool InitializeImageFromDiskMemory(int64_t size);
    bool SetImagePage(int page);
    long ReadImageFilePage(const char* path, int page, long side, long colorType);

    IQALog* m_pLog = nullptr;
    IQAErrors m_LastError = IQAError_NoError;
    int64_t m_FileSize = 0;
    int64_t m_FileCapacity = 0;
    IQAImageFileFormatReader m_FormatReader;
    int m_FileFormat = -1;
    QdTiffImage m_TiffReader;
    std::unique_ptr<uint8_t[]> m_pFileBuffer;
    const uint8_t* m_pJpegStream = nullptr;
    int64_t m_JpegStreamSize = 0;
    RasterImage m_Probe;
    bool m_bMultiPage = false;
    bool m_bEnabled = true;
    ImageTestArray m_Tests[2][3];
    QDR::CString m_DocumentType;
    IniFile m_OptionsFile;
    bool m_bOptionsFilePresent = false;
    ImageBinarization* m_pBinarization = nullptr;
    bool m_bStarted = false;
    QDR::CString m_AppDataFolder;
    QDR::CString m_LogOptionsFileName = "IQALog.ini";
    CImagesWindow m_Images;
    bool m_bCopyImages = false;
};
