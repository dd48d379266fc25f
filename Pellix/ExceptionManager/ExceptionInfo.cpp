#include "ExceptionManager/ExceptionInfo.h"

void ExceptionInfo::Reset() {
    m_Key.clear();
    m_Severity = SeverityNone;
    m_RequiresItemRecovery = false;
    m_JamAfterReleaseToPocket = false;
    m_RequiresTrackClear = false;
    m_RetryAllowed = false;
    m_IgnoreAllowed = false;
    m_ContinueAllowed = false;
    m_ExitAllowed = false;
    m_SkipItemRecoveryAllowed = false;
    ClearDefaults();
    m_FeedInfoPushed = false;
    m_HandPocketItems = false;
    m_ExceptionHandlingEnabled = false;
    m_MessageInsertionString.clear();
}

void ExceptionInfo::ClearDefaults() {
    m_RetryIsDefault = false;
    m_IgnoreIsDefault = false;
    m_ContinueIsDefault = false;
    m_ExitIsDefault = false;
    m_SkipItemRecoveryIsDefault = false;
}

void ExceptionInfo::UpdateDefault(bool& defaultFlag, bool value) {
    if (defaultFlag == value)
        return;
    if (value)
        ClearDefaults();
    defaultFlag = value;
}

void ExceptionInfo::SetRetryAllowed(bool value) {
    m_RetryAllowed = value;
    UpdateDefault(m_RetryIsDefault, value);
}
void ExceptionInfo::SetIgnoreAllowed(bool value) {
    m_IgnoreAllowed = value;
    UpdateDefault(m_IgnoreIsDefault, value);
}
void ExceptionInfo::SetContinueAllowed(bool value) {
    m_ContinueAllowed = value;
    UpdateDefault(m_ContinueIsDefault, value);
}
void ExceptionInfo::SetExitAllowed(bool value) {
    m_ExitAllowed = value;
    UpdateDefault(m_ExitIsDefault, value);
}
void ExceptionInfo::SetSkipItemRecoveryAllowed(bool value) {
    m_SkipItemRecoveryAllowed = value;
    UpdateDefault(m_SkipItemRecoveryIsDefault, value);
}
