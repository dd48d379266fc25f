// The options file and the document type of the engine.

#include "IQAClass.h"

#include "Binarization/ImageBinarization.h"
#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"
#include "Util/RegularFile.h"

#include <cstdio>

using QDR::CString;

namespace {

bool Readable(const CString& path) {
    FILE* file = path.IsEmpty() ? nullptr : QDR::OpenRegularStreamForReading(path.c_str());
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

} // namespace

bool CIQAClass::ReloadOptions() {
    CtrlCallLogger call(m_pLog, "CIQAClass::ReloadOptions()");
    m_bOptionsFilePresent = Readable(m_OptionsFile.GetFileName());
    if (!m_bOptionsFilePresent && m_pLog)
        m_pLog->LogMessage("WARNING: IQA Option ini file is not present. No tests will execute.");
    m_bEnabled = m_OptionsFile.GetString("IQA.General", "EnableIQA", "true").CompareNoCase("true") == 0;
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return false;
    }
    const CString reasons = m_OptionsFile.GetString("IQA.General", "ReturnFailureReasons", "");
    IQATestBaseClass::ReturnOneFailureReasonPerImage(reasons.CompareNoCase("One per doc") == 0 ||
                                                     reasons.CompareNoCase("One per image") == 0);
    if (m_DocumentType.IsEmpty()) {
        m_DocumentType = m_OptionsFile.GetString("IQA.General", "DocumentType1", "");
        for (auto& sideArrays : m_Tests)
            for (ImageTestArray& array : sideArrays)
                array.SetDocumentType(m_DocumentType.c_str());
    }
    for (auto& sideArrays : m_Tests)
        for (ImageTestArray& array : sideArrays)
            array.ReloadOptions();
    if (m_pBinarization != nullptr)
        m_pBinarization->ReloadOptions(m_OptionsFile.GetFileName());
    else if (!m_bStarted && m_pLog)
        m_pLog->LogMessage("ERROR: GC failed to reload options (GC not created)");
    m_LastError = IQAError_NoError;
    return true;
}

bool CIQAClass::SetOptionFileName(const char* path) {
    CtrlCallLogger call(m_pLog, "CIQAClass::SetOptionFileName(%s)", path ? path : "");
    if (!Readable(CString(path))) {
        Fail(IQAError_FileDoesNotExist, false);
        return false;
    }
    m_OptionsFile.SetFileName(path);
    ReloadOptions();
    m_LastError = IQAError_NoError;
    return true;
}

bool CIQAClass::SetOptionValueBool(const char* section, const char* key, bool value) {
    CtrlCallLogger call(m_pLog, "CIQAClass::SetOptionValueBool(%s, %s, %s)", section ? section : "", key ? key : "",
                        value ? "true" : "false");
    if (!m_OptionsFile.SetBool(section, key, value)) {
        Fail(IQAError_UnableToWriteToFile, true);
        return false;
    }
    m_LastError = IQAError_NoError;
    return true;
}

bool CIQAClass::GetOptionValueBool(const char* section, const char* key) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetOptionValueBool(%s, %s)", section ? section : "", key ? key : "");
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return false;
    }
    m_LastError = IQAError_NoError;
    return m_OptionsFile.GetValue(section, key).CompareNoCase("true") == 0;
}

bool CIQAClass::SetOptionValueInt(const char* section, const char* key, long value) {
    CtrlCallLogger call(m_pLog, "CIQAClass::SetOptionValueInt(%s, %s, %ld)", section ? section : "", key ? key : "",
                        value);
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return false;
    }
    if (!m_OptionsFile.SetInt(section, key, static_cast<int32_t>(value))) {
        Fail(IQAError_UnableToWriteToFile, true);
        return false;
    }
    m_LastError = IQAError_NoError;
    return true;
}

long CIQAClass::GetOptionValueInt(const char* section, const char* key) {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetOptionValueInt(%s, %s)", section ? section : "", key ? key : "");
    if (!m_bEnabled) {
        Fail(IQAError_Disabled, true);
        return 0;
    }
    m_LastError = IQAError_NoError;
    return m_OptionsFile.GetInt(section, key, 0);
}

bool CIQAClass::SetDocumentType(const char* documentType) {
    CtrlCallLogger call(m_pLog, "CIQAClass::SetDocumentType(%s)", documentType ? documentType : "");
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return false;
    }
    const CString type(documentType);
    if (type.CompareNoCase(m_DocumentType) != 0) {
        for (auto& sideArrays : m_Tests)
            for (ImageTestArray& array : sideArrays)
                array.SetDocumentType(type.c_str());
        m_DocumentType = type;
        ReloadOptions();
    }
    m_LastError = IQAError_NoError;
    return true;
}

CString CIQAClass::GetDocumentType() {
    CtrlCallLogger call(m_pLog, "CIQAClass::GetDocumentType()");
    if (!m_bStarted) {
        Fail(IQAError_NotInitialized, true);
        return CString();
    }
    m_LastError = IQAError_NoError;
    return m_DocumentType;
}

bool CIQAClass::SetLogOptionsFileName(const char* fileName) {
    m_LogOptionsFileName = fileName;
    return true;
}
