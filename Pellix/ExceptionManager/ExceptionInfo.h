#pragma once
// One transport exception on its way from the driver to the application and back: its key, the
// recovery it needs and the recovery choices offered, at most one of them the default.

#include <cstdint>
#include <string>

class ExceptionInfo {
public:
    enum SeverityTypes : int32_t {
        SeverityNone = 0,
        SeverityWarning = 1,
        SeverityError = 2,
    };

    ExceptionInfo() { Reset(); }

    void Reset();
    void ClearDefaults();

    void SetKey(const std::string& key) { m_Key = key; }
    std::string Key() const { return m_Key; }
    void SetSeverity(SeverityTypes severity) { m_Severity = severity; }
    SeverityTypes Severity() const { return m_Severity; }

    void SetRequiresItemRecovery(bool value) { m_RequiresItemRecovery = value; }
    bool RequiresItemRecovery() const { return m_RequiresItemRecovery; }
    void SetJamAfterReleaseToPocket(bool value) { m_JamAfterReleaseToPocket = value; }
    bool JamAfterReleaseToPocket() const { return m_JamAfterReleaseToPocket; }
    void SetRequiresTrackClear(bool value) { m_RequiresTrackClear = value; }
    bool RequiresTrackClear() const { return m_RequiresTrackClear; }

    // Allowing a choice also makes it the default; disallowing it removes it as the default.
    void SetRetryAllowed(bool value);
    void SetIgnoreAllowed(bool value);
    void SetContinueAllowed(bool value);
    void SetExitAllowed(bool value);
    void SetSkipItemRecoveryAllowed(bool value);

    void SetRetryIsDefault(bool value) { UpdateDefault(m_RetryIsDefault, value); }
    void SetIgnoreIsDefault(bool value) { UpdateDefault(m_IgnoreIsDefault, value); }
    void SetContinueIsDefault(bool value) { UpdateDefault(m_ContinueIsDefault, value); }
    void SetExitIsDefault(bool value) { UpdateDefault(m_ExitIsDefault, value); }
    void SetSkipItemRecoveryIsDefault(bool value) { UpdateDefault(m_SkipItemRecoveryIsDefault, value); }

    bool RetryAllowed() const { return m_RetryAllowed; }
    bool RetryIsDefault() const { return m_RetryIsDefault; }
    bool IgnoreAllowed() const { return m_IgnoreAllowed; }
    bool IgnoreIsDefault() const { return m_IgnoreIsDefault; }
    bool ContinueAllowed() const { return m_ContinueAllowed; }
    bool ContinueIsDefault() const { return m_ContinueIsDefault; }
    bool ExitAllowed() const { return m_ExitAllowed; }
    bool ExitIsDefault() const { return m_ExitIsDefault; }
    bool SkipItemRecoveryAllowed() const { return m_SkipItemRecoveryAllowed; }
    bool SkipItemRecoveryIsDefault() const { return m_SkipItemRecoveryIsDefault; }

    void SetFeedInfoPushed(bool value) { m_FeedInfoPushed = value; }
    bool GetFeedInfoPushed() const { return m_FeedInfoPushed; }
    void SetHandPocketItems(bool value) { m_HandPocketItems = value; }
    bool GetHandPocketItems() const { return m_HandPocketItems; }
    void SetExceptionHandlingEnabled(bool value) { m_ExceptionHandlingEnabled = value; }
    bool GetExceptionHandlingEnabled() const { return m_ExceptionHandlingEnabled; }

    // A null text stores the empty text.
    void SetMessageInsertionString(const char* text) { m_MessageInsertionString = text ? text : ""; }
    std::string MessageInsertionString() const { return m_MessageInsertionString; }

    // The default rule for one of the five default flags: true makes it the only default.
    void UpdateDefault(bool& defaultFlag, bool value);

private:
    std::string m_Key;
    SeverityTypes m_Severity = SeverityNone;
    bool m_RequiresItemRecovery = false;
    bool m_JamAfterReleaseToPocket = false;
    bool m_RequiresTrackClear = false;
    bool m_RetryAllowed = false;
    bool m_RetryIsDefault = false;
    bool m_IgnoreAllowed = false;
    bool m_IgnoreIsDefault = false;
    bool m_ContinueAllowed = false;
    bool m_ContinueIsDefault = false;
    bool m_ExitAllowed = false;
    bool m_ExitIsDefault = false;
    bool m_SkipItemRecoveryAllowed = false;
    bool m_SkipItemRecoveryIsDefault = false;
    bool m_FeedInfoPushed = false;
    bool m_HandPocketItems = false;
    bool m_ExceptionHandlingEnabled = false;
    std::string m_MessageInsertionString;
};
