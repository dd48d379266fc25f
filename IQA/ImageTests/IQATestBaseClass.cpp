#include "ImageTests/IQATestBaseClass.h"

#include "ImageTests/ImageInfo.h"
#include "ImageTests/ImageTestArray.h"
#include "Logging/IQACallLogger.h"
#include "Support/IniFile.h"

#include <cstdlib>

using QDR::CString;
using QDR::FormatText;

IniFile* IQATestBaseClass::m_pOptionFile = nullptr;
bool* IQATestBaseClass::m_pOptionsFileExists = nullptr;
IQALog* IQATestBaseClass::m_pLog = nullptr;
bool IQATestBaseClass::m_ReturnOneFailureReasonPerImage = false;

namespace {

// Tests 6 and 9 to 14 measure a bitonal image, which a greyscale array makes by binarising.
constexpr unsigned BitonalTestMask = 0x7E40;

} // namespace

IQATestBaseClass::IQATestBaseClass(long testId) : m_TestID(testId) {
    m_pOptionFile = nullptr;
    m_pLog = nullptr;
}

void IQATestBaseClass::SetIdentity(const char* name, const char* shortName, const char* description,
                                   long resultCount) {
    m_TestName = name;
    m_ShortName = shortName;
    m_Description = description;
    m_ResultCount = resultCount;
}

int32_t IQATestBaseClass::ConvertToTenthsOfInches(double inches) { return static_cast<int32_t>(inches * 10 + 0.5); }
int32_t IQATestBaseClass::ConvertToHundredthsOfInches(double inches) {
    return static_cast<int32_t>(inches * 100 + 0.5);
}
int32_t IQATestBaseClass::ConvertToThousandthsOfInches(double inches) {
    return static_cast<int32_t>(inches * 1000 + 0.5);
}

bool IQATestBaseClass::GetTestResultName(int64_t resultId, CString& name) {
    if (resultId >= 1 && resultId <= m_ResultCount) {
        name = m_ResultNames[resultId];
        return true;
    }
    name.Format("Invalid Result ID (%ld)", static_cast<long>(resultId));
    return false;
}

bool IQATestBaseClass::GetTestResultID(int64_t resultNumber, int64_t& resultId) {
    if (resultNumber >= 1 && resultNumber <= m_ResultCount) {
        resultId = resultNumber;
        return true;
    }
    resultId = 0;
    return false;
}

bool IQATestBaseClass::GetTestResultValue(int64_t resultId, int64_t& value) {
    if (resultId < 1 || resultId > m_ResultCount) {
        value = 0;
        return false;
    }
    BaseClassExecuteTest();
    value = m_ResultValues[resultId];
    return true;
}

long IQATestBaseClass::GetTestFailureCount() {
    BaseClassExecuteTest();
    return m_Failures.GetCount();
}

bool IQATestBaseClass::GetTestFailureID(int64_t failureNumber, int64_t& failureId) {
    BaseClassExecuteTest();
    if (failureNumber < 1 || failureNumber > m_Failures.GetCount())
        return false;
    long id = 0;
    m_Failures.GetEntry(static_cast<int>(failureNumber), id);
    failureId = id;
    return true;
}

bool IQATestBaseClass::GetTestFailureText(int64_t failureNumber, CString& text) {
    BaseClassExecuteTest();
    if (failureNumber < 1 || failureNumber > m_Failures.GetCount())
        return false;
    return m_Failures.GetEntry(static_cast<int>(failureNumber), text);
}

long IQATestBaseClass::GetTestTime() {
    BaseClassExecuteTest();
    return m_TestTime;
}

bool IQATestBaseClass::SetDocumentType(const char* documentType) {
    const ImageInfo* record = m_pImageInfo;
    m_SectionName.Format("%s.%s.%s.%s", documentType ? documentType : "",
                         record ? record->GetSideString().c_str() : "Unknown", SectionColour().c_str(),
                         m_ShortName.c_str());
    return true;
}

CString IQATestBaseClass::SectionColour() const {
    if (m_pImageInfo == nullptr)
        return "Unknown";
    return m_pImageInfo->GetProcessedImageType() == BinarizedImage ? CString("Grayscale")
                                                                   : m_pImageInfo->GetColorTypeString();
}

void IQATestBaseClass::ClearTestResults() {
    m_bRun = false;
    m_FailureText.Empty();
    m_Failures.ClearList();
    m_TestTime = 0;
    for (long& value : m_ResultValues)
        value = 0;
}

int IQATestBaseClass::ReadOption(const char* key) const {
    return m_pOptionFile != nullptr ? m_pOptionFile->GetInt(m_SectionName, key, -1) : -1;
}

void IQATestBaseClass::LogParameterNotSet(const char* key) const {
    LogTestMessage(FormatText(" disabled - Parameter not set (%s).", key));
}

void IQATestBaseClass::LogInvalidParameter(const char* key) const {
    LogTestMessage(FormatText(" disabled - Invalid parameter (%s).", key));
}

void IQATestBaseClass::LogTestMessage(const char* rest) const {
    if (m_pLog == nullptr)
        return;
    const ImageInfo* record = m_pImageInfo;
    m_pLog->LogIQATestMessage("(%s,%s) %s%s", record ? record->GetSideString().c_str() : "Unknown",
                              record ? record->GetColorTypeString().c_str() : "Unknown", m_TestName.c_str(),
                              rest ? rest : "");
}

IQATestBaseClass::OptionState IQATestBaseClass::ReadMarginOption(int64_t& hundredths) const {
    CString text = m_pOptionFile != nullptr ? m_pOptionFile->GetString(m_SectionName, "Ignore Margin Size", "-1")
                                            : CString("-1");
    if (text.CompareNoCase("-1") == 0)
        return OptionNotSet;
    text.Trim();
    hundredths = 0;
    if (text.IsEmpty())
        return OptionSet;
    // Plain decimal notation only: digits with one optional point and an optional sign.
    const char* p = text.c_str();
    if (*p == '+' || *p == '-')
        ++p;
    bool digits = false, point = false;
    for (; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits = true;
        else if (*p == '.' && !point)
            point = true;
        else
            return OptionInvalid;
    }
    if (!digits)
        return OptionInvalid;
    const double tenths = std::strtod(text.c_str(), nullptr);
    if (tenths < 0)
        return OptionInvalid;
    // The measurements take 32-bit margins; anything larger leaves no pixel inside the margin.
    const double value = tenths * 10;
    hundredths = value >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(value);
    return OptionSet;
}

void IQATestBaseClass::AddFailure(long id) { m_Failures.Add(id, m_FailureText, 0); }

void IQATestBaseClass::BaseClassExecuteTest() {
    BaseTestCallLogger call(m_pLog, "IQATestBaseClass::BaseClassExecuteTest()");
    if (m_bRun)
        return;
    if (m_pOptionsFileExists == nullptr || !*m_pOptionsFileExists) {
        if (m_pLog)
            m_pLog->LogIQABaseTestMessage(
                "WARNING: IQA options ini file was not found.  Test %ld will not execute.", m_TestID);
        return;
    }
    if (!m_bEnabled) {
        if (m_pLog)
            m_pLog->LogIQABaseTestMessage("Test %ld is disabled.", m_TestID);
        return;
    }
    const int64_t started = m_Timer.GetTimeInMilliseconds();
    ClearTestResults();

    ImageInfo* own = m_pImageInfo;
    ImageInfo* chosen = own;
    if (own != nullptr && own->GetColorType() == IQABitonal && !own->IsImagePresent() && m_pTestArray != nullptr) {
        if (ImageInfo* preBinarized = m_pTestArray->GetPreBinarizedImageInfo()) {
            chosen = preBinarized;
        } else if (m_TestID >= 0 && m_TestID < 32 && (BitonalTestMask >> m_TestID) & 1) {
            if (m_pTestArray->StartGrayscaleConversion())
                own->SetImagePresent(true);
        }
    }
    if (chosen != nullptr && chosen->IsImagePresent()) {
        m_pImageInfo = chosen;
        try {
            ExecuteTest();
        } catch (...) {
            m_pImageInfo = own;
            throw;
        }
        m_bRun = true;
        m_pImageInfo = own;
        m_TestTime = static_cast<long>(m_Timer.GetTimeInMilliseconds() - started);
        return;
    }
    m_bRun = false;
    if (m_pLog)
        m_pLog->LogIQABaseTestMessage("WARNING: Image is not present.  Test %ld will not execute.", m_TestID);
}
