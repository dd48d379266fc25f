#pragma once
// What every image test shares: identity, results and their names, failures, timing, the option
// section, and the rule that a test runs lazily, at most once per document.

#include "ImageTests/IQATypes.h"
#include "ImageTests/ImageInfo.h"
#include "Logging/HighResolutionTime.h"
#include "Support/QdrString.h"
#include "Utility/IdStringList.h"

#include <cstdint>

class IQALog;
class ImageTestArray;
class IniFile;

class IQATestBaseClass {
public:
    static constexpr int MaxResults = 10;

    explicit IQATestBaseClass(long testId);
    virtual ~IQATestBaseClass() = default;
    IQATestBaseClass(const IQATestBaseClass&) = delete;
    IQATestBaseClass& operator=(const IQATestBaseClass&) = delete;

    virtual QDR::CString GetTestName() const { return m_TestName; }
    virtual long GetTestID() const { return m_TestID; }
    virtual long GetTestResultCount() const { return m_ResultCount; }
    virtual bool GetTestResultName(int64_t resultId, QDR::CString& name);
    virtual bool GetTestResultID(int64_t resultNumber, int64_t& resultId);
    virtual bool GetTestResultValue(int64_t resultId, int64_t& value);
    virtual long GetTestFailureCount();
    virtual bool GetTestFailureID(int64_t failureNumber, int64_t& failureId);
    virtual bool GetTestFailureText(int64_t failureNumber, QDR::CString& text);
    virtual long GetTestTime();
    virtual QDR::CString GetTestDescription() const { return m_Description; }
    virtual bool SetDocumentType(const char* documentType);
    virtual bool ReadOptionsFromFile() = 0;
    virtual bool TestEnabled() const { return m_bEnabled; }
    virtual void ClearTestResults();
    virtual bool ExecuteTest() = 0;

    void BaseClassExecuteTest();
    void UseImageInfoObject(ImageInfo* record) { m_pImageInfo = record; }
    void UseImageTestArrayObject(ImageTestArray* array) { m_pTestArray = array; }
    ImageInfo* GetImageInfoObject() const { return m_pImageInfo; }
    const QDR::CString& GetSectionName() const { return m_SectionName; }
    const QDR::CString& GetShortName() const { return m_ShortName; }
    bool HasRun() const { return m_bRun; }

    static void UseOptionFile(IniFile* file, bool* fileExists) {
        m_pOptionFile = file;
        m_pOptionsFileExists = fileExists;
    }
    static void UseLog(IQALog* log) { m_pLog = log; }
    static void ReturnOneFailureReasonPerImage(bool one) { m_ReturnOneFailureReasonPerImage = one; }
    static bool ReturnsOneFailureReasonPerImage() { return m_ReturnOneFailureReasonPerImage; }

    // Inches to tenths, hundredths or thousandths: + 0.5, cut toward zero.
    static int32_t ConvertToTenthsOfInches(double inches);
    static int32_t ConvertToHundredthsOfInches(double inches);
    static int32_t ConvertToThousandthsOfInches(double inches);

protected:
    enum OptionState {
        OptionSet,
        OptionNotSet,
        OptionInvalid,
    };

    // An integer key of the test's section, -1 when missing.
    int ReadOption(const char* key) const;
    // "Ignore Margin Size": the text "-1" (any case) is not set; otherwise a decimal number of tenths
    // of an inch, kept in hundredths. A negative or unreadable number is invalid, since a margin
    // outside the image measures nothing.
    OptionState ReadMarginOption(int64_t& hundredths) const;
    // "(side,colour) name disabled - Parameter not set (key)." to the IQA test channel.
    void LogParameterNotSet(const char* key) const;
    // "(side,colour) name disabled - Invalid parameter (key)."
    void LogInvalidParameter(const char* key) const;
    // "(side,colour) name" followed by `rest`, to the IQA test channel.
    void LogTestMessage(const char* rest) const;
    // The colour part of an option section: "Grayscale" for the image binarised from a greyscale
    // one, else the record's own colour type.
    QDR::CString SectionColour() const;
    bool RecordIsBitonal() const { return m_pImageInfo != nullptr && m_pImageInfo->GetColorType() == IQABitonal; }
    bool RecordIsGrayscale() const { return m_pImageInfo != nullptr && m_pImageInfo->GetColorType() == IQAGrayscale; }
    void AddFailure(long id);
    void SetIdentity(const char* name, const char* shortName, const char* description, long resultCount);

    IdStringList m_Failures;
    QDR::CString m_TestName;
    QDR::CString m_ShortName;
    QDR::CString m_Description;
    long m_TestID;
    long m_ResultCount = 0;
    long m_TestTime = 0;
    ImageInfo* m_pImageInfo = nullptr;
    ImageTestArray* m_pTestArray = nullptr;
    bool m_bEnabled = true;
    QDR::CString m_SectionName;
    QDR::CString m_FailureText;
    long m_ResultValues[MaxResults + 1] = {};
    QDR::CString m_ResultNames[MaxResults + 1];
    bool m_bRun = false;
    HighResolutionTime m_Timer;

    static IniFile* m_pOptionFile;
    static bool* m_pOptionsFileExists;
    static IQALog* m_pLog;
    static bool m_ReturnOneFailureReasonPerImage;
};
