#include "IQAClass.h"

#include "Binarization/ImageBinarization.h"
#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using QDR::CString;

const char* const CIQAClass::version = "1.0.0.0";

namespace {

bool ValidSide(long side) { return side == IQAFront || side == IQARear; }
bool ValidColorType(long colorType) { return colorType == IQAPreBinarized || (colorType >= 0 && colorType <= 2); }

// HOME, or the home folder of the user's password entry when HOME is not set.
CString HomeFolder() {
    if (const char* home = std::getenv("HOME"))
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return CString();
}

} // namespace

CIQAClass::CIQAClass() { SetupDefaultFiles(); }

CIQAClass::~CIQAClass() {
    Cleanup();
    delete m_pLog;
    m_pLog = nullptr;
}

void CIQAClass::SetupDefaultFiles() {
    const CString home = HomeFolder();
    if (home.IsEmpty())
        return;
    const CString quandor = home + "/.Quandor", folder = quandor + "/IQA";
    // Made owner-only whatever the umask; a folder that exists keeps its mode.
    for (const CString& made : {quandor, folder})
        if (mkdir(made.c_str(), 0700) == 0)
            chmod(made.c_str(), 0700);
    m_OptionsFile.SetFileName(folder + "/IQAOptions.ini");
}

void CIQAClass::Fail(IQAErrors error, bool fullStop) {
    m_LastError = error;
    if (m_pLog)
        m_pLog->LogMessage(fullStop ? "ERROR: %s." : "ERROR: %s", IQAErrorText(error));
}

// ---- lifecycle ----------------------------------------------------------------------------------

bool CIQAClass::Startup() {
    CtrlCallLogger call(m_pLog, "CIQAClass::Startup()");
    if (m_bStarted) {
        if (m_pLog)
            m_pLog->LogMethodError("Startup()", "QDR IQA has already been initialized.");
        m_LastError = IQAError_NoError;
        return true;
    }
    // The path is relative to the working folder, its backslashes ordinary characters of the name.
    const CString settingsPath = QDR::FormatText("%s\\%s\\Logging\\%s", m_AppDataFolder.c_str(), "Quandor",
                                                 m_LogOptionsFileName.c_str());
    const char* fallback = m_LogOptionsFileName.CompareNoCase("IQALog.ini") == 0 ? "false" : "true";
    const IniFile settings(settingsPath);
    if (settings.GetString("IQA Logging", "DisableAllLogging", fallback).CompareNoCase("false") == 0 &&
        m_pLog == nullptr)
        m_pLog = new IQALog(settingsPath.c_str());
    delete m_pBinarization;
    m_pBinarization = new ImageBinarization(m_pLog);

    for (long side = 0; side < 2; ++side)
        for (long colour = 0; colour < 3; ++colour) {
            ImageTestArray& array = m_Tests[side][colour];
            array.Initialize(static_cast<IQASides>(side), static_cast<IQAColorTypes>(colour),
                             m_Images.GetImage(side, colour), m_pBinarization);
            array.UseLog(m_pLog);
        }
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays)
            for (long colour = 0; colour < 3; ++colour)
                array.UseImagePair(m_Tests[0][colour].GetImageInfo(), m_Tests[1][colour].GetImageInfo(),
                                   static_cast<IQAColorTypes>(colour));
    // A type read while no tests existed (before a start-up) is theirs too.
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays)
            array.SetDocumentType(m_DocumentType.c_str());
    IQATestBaseClass::UseOptionFile(&m_OptionsFile, &m_bOptionsFilePresent);
    IQATestBaseClass::UseLog(m_pLog);
    m_pBinarization->UseOptionFile(&m_OptionsFile);

    m_bStarted = true;
    m_LastError = IQAError_NoError;
    ReloadOptions();
    return true;
}

bool CIQAClass::Shutdown() {
    CtrlCallLogger call(m_pLog, "CIQAClass::Shutdown()");
    if (m_bStarted) {
        m_bStarted = false;
        m_LastError = IQAError_NoError;
        Cleanup();
        m_DocumentType.Empty();
    } else {
        m_LastError = IQAError_NoError;
    }
    return true;
}

void CIQAClass::Cleanup() {
    // The document's images end here too, so that a restart never measures them.
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays) {
            array.StartNewDocument();
            array.DiscardImageTests();
            array.SetImageControl(DeliveredImage, nullptr);
        }
    m_Images.ClearImages();
    delete m_pBinarization;
    m_pBinarization = nullptr;
    m_pFileBuffer.reset();
    m_FileCapacity = 0;
    m_pJpegStream = nullptr;
    if (!m_Probe.Destroy() && m_pLog)
        m_pLog->LogMessage("ERROR: Call to Destroy() failed.");
}

CString CIQAClass::GetVersion() {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetVersion()");
    m_LastError = IQAError_NoError;
    return version;
}

void CIQAClass::CopyImages(bool copy) {
    m_bCopyImages = copy;
    m_LastError = IQAError_NoError;
}

// ---- images -------------------------------------------------------------------------------------

bool CIQAClass::ReadImageMemory(long side, long colorType, long address, long byteCount) {
    CtrlCallLogger call(m_pLog, "CIQAClass::ReadImageMemory(%ld, %ld, %ld, %ld)", side, colorType, address, byteCount);
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return false;
    }
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, false);
        return false;
    }
    if (!ValidSide(side)) {
        Fail(IQAError_InvalidImageSide, false);
        return false;
    }
    if (!ValidColorType(colorType)) {
        Fail(IQAError_InvalidImageColorType, false);
        return false;
    }
    const long slot = colorType == IQAPreBinarized ? IQABitonal : colorType;
    ImageTestArray& array = m_Tests[side][slot];
    if (array.UseImage(static_cast<IQASides>(side), static_cast<IQAColorTypes>(slot),
                       reinterpret_cast<const void*>(address), byteCount, 0, CQdImageFileFormatReader::UnknownFileFormat)) {
        if (colorType == IQAPreBinarized)
            m_Tests[side][IQAGrayscale].SetPreBinarizedImageInfo(array.GetImageInfo());
        m_LastError = IQAError_NoError;
        return true;
    }
    m_LastError = array.GetLastError();
    if (m_pLog)
        m_pLog->LogMessage("ERROR: m_Tests[%ld][%ld].UseImage() error: %s", side, slot, IQAErrorText(m_LastError));
    return false;
}

bool CIQAClass::HaveImage(long side, long colorType) {
    CtrlCallLogger call(m_pLog, "CIQAClass::HaveImage(%ld, %ld)", side, colorType);
    if (!CheckQuery(side, colorType, false))
        return false;
    if (!Array(side, colorType).HaveImage())
        return false;
    m_LastError = IQAError_NoError;
    return true;
}

bool CIQAClass::StartNewDocument() {
    CtrlCallLogger call(m_pLog, "CIQAClass::StartNewDocument()");
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return false;
    }
    m_Images.ClearImages();
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays)
            array.StartNewDocument();
    m_LastError = IQAError_NoError;
    return true;
}

bool CIQAClass::AnyTestFailed() {
    CtrlCallLogger call(m_pLog, "CIQAClass::AnyTestFailed()");
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return false;
    }
    m_LastError = IQAError_NoError;
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays)
            if (array.AnyTestFailed())
                return true;
    return false;
}

// ---- queries ------------------------------------------------------------------------------------

bool CIQAClass::CheckQuery(long side, long colorType, bool needsStarted) {
    if (needsStarted ? !m_bStarted : !m_bEnabled) {
        Fail(needsStarted ? IQAError_NotInitialized : IQAError_Disabled, true);
        return false;
    }
    if (!ValidSide(side)) {
        Fail(IQAError_InvalidImageSide, true);
        return false;
    }
    if (!ValidColorType(colorType)) {
        Fail(IQAError_InvalidImageColorType, true);
        return false;
    }
    return true;
}

void CIQAClass::ArrayFailed(const char* operation, long side, long colorType, ImageTestArray& array) {
    m_LastError = array.GetLastError();
    if (m_pLog)
        m_pLog->LogMessage("ERROR: m_Tests[%ld][%ld].%s() error: %s.", side, colorType, operation,
                           IQAErrorText(m_LastError));
}

long CIQAClass::GetTestCount(long side, long colorType) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestCount()");
    if (!CheckQuery(side, colorType, true))
        return 0;
    m_LastError = IQAError_NoError;
    return Array(side, colorType).GetTestCount();
}

long CIQAClass::GetTestID(long side, long colorType, long testNumber) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestID(%ld,%ld,%ld)", side, colorType, testNumber);
    if (!CheckQuery(side, colorType, true))
        return 0;
    long id = 0;
    if (!Array(side, colorType).GetTestID(testNumber, id)) {
        ArrayFailed("GetTestID", side, colorType, Array(side, colorType));
        return 0;
    }
    m_LastError = IQAError_NoError;
    return id;
}

CString CIQAClass::GetTestName(long side, long colorType, long testId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestName(%ld,%ld,%ld)", side, colorType, testId);
    if (!CheckQuery(side, colorType, true))
        return CString();
    CString name;
    if (!Array(side, colorType).GetTestName(testId, name)) {
        ArrayFailed("GetTestName", side, colorType, Array(side, colorType));
        return CString();
    }
    m_LastError = IQAError_NoError;
    return name;
}

long CIQAClass::GetTestResultCount(long side, long colorType, long testId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestResultCount(%ld,%ld,%ld)", side, colorType, testId);
    if (!CheckQuery(side, colorType, true))
        return 0;
    long count = 0;
    if (!Array(side, colorType).GetTestResultCount(testId, count)) {
        ArrayFailed("GetTestResultCount", side, colorType, Array(side, colorType));
        return 0;
    }
    m_LastError = IQAError_NoError;
    return count;
}

CString CIQAClass::GetTestResultName(long side, long colorType, long testId, long resultId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestResultName(%ld, %ld, %ld, %ld)", side, colorType, testId,
                        resultId);
    if (!CheckQuery(side, colorType, true))
        return CString();
    CString name;
    if (!Array(side, colorType).GetTestResultName(testId, resultId, name)) {
        ArrayFailed("GetTestResultName", side, colorType, Array(side, colorType));
        return CString();
    }
    m_LastError = IQAError_NoError;
    return name;
}

long CIQAClass::GetTestResultID(long side, long colorType, long testId, long resultNumber) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestResultID(%ld, %ld, %ld, %ld)", side, colorType, testId,
                        resultNumber);
    if (!CheckQuery(side, colorType, true))
        return 0;
    long id = 0;
    if (!Array(side, colorType).GetTestResultID(testId, resultNumber, id)) {
        ArrayFailed("GetTestResultID", side, colorType, Array(side, colorType));
        return 0;
    }
    m_LastError = IQAError_NoError;
    return id;
}

long CIQAClass::GetTestResultValue(long side, long colorType, long testId, long resultId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestResultValue(%ld, %ld, %ld, %ld)", side, colorType, testId,
                        resultId);
    if (!CheckQuery(side, colorType, false))
        return ResultValueNotAvailable;
    long value = 0;
    if (!Array(side, colorType).GetTestResultValue(testId, resultId, value)) {
        ArrayFailed("GetTestResultValue", side, colorType, Array(side, colorType));
        return ResultValueNotAvailable;
    }
    m_LastError = IQAError_NoError;
    return value;
}

long CIQAClass::GetTestFailureCount(long side, long colorType, long testId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestFailureCount(%ld, %ld, %ld)", side, colorType, testId);
    if (!CheckQuery(side, colorType, false))
        return FailureCountNotAvailable;
    long count = 0;
    if (!Array(side, colorType).GetTestFailureCount(testId, count)) {
        ArrayFailed("GetTestFailureCount", side, colorType, Array(side, colorType));
        return FailureCountNotAvailable;
    }
    m_LastError = IQAError_NoError;
    return count;
}

long CIQAClass::GetTestFailureID(long side, long colorType, long testId, long failureNumber) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestFailureID(%ld, %ld, %ld, %ld)", side, colorType, testId,
                        failureNumber);
    if (!CheckQuery(side, colorType, false))
        return 0;
    long id = 0;
    if (!Array(side, colorType).GetTestFailureID(testId, failureNumber, id)) {
        ArrayFailed("GetTestFailureID", side, colorType, Array(side, colorType));
        return 0;
    }
    m_LastError = IQAError_NoError;
    return id;
}

CString CIQAClass::GetTestFailureText(long side, long colorType, long testId, long failureNumber) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestFailureText(%ld, %ld, %ld, %ld)", side, colorType, testId,
                        failureNumber);
    if (!CheckQuery(side, colorType, false))
        return CString();
    CString text;
    if (!Array(side, colorType).GetTestFailureText(testId, failureNumber, text)) {
        ArrayFailed("GetTestFailureText", side, colorType, Array(side, colorType));
        return CString();
    }
    m_LastError = IQAError_NoError;
    return text;
}

long CIQAClass::GetTestTime(long side, long colorType, long testId) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetTestTime(%ld, %ld, %ld)", side, colorType, testId);
    if (!CheckQuery(side, colorType, false))
        return 0;
    long time = 0;
    if (!Array(side, colorType).GetTestTime(testId, time)) {
        ArrayFailed("GetTestTime", side, colorType, Array(side, colorType));
        return 0;
    }
    m_LastError = IQAError_NoError;
    return time;
}
