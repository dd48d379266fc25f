#include "ExceptionManager/ExceptionInfo.h"

#include <gtest/gtest.h>

namespace {

int DefaultCount(const ExceptionInfo& e) {
    return e.RetryIsDefault() + e.IgnoreIsDefault() + e.ContinueIsDefault() + e.ExitIsDefault() +
           e.SkipItemRecoveryIsDefault();
}

} // namespace

TEST(ExceptionInfo, AllowingAChoiceMakesItTheOnlyDefault) {
    ExceptionInfo e;
    e.SetRetryAllowed(true);
    EXPECT_TRUE(e.RetryIsDefault());
    e.SetExitAllowed(true);
    EXPECT_TRUE(e.ExitIsDefault());
    EXPECT_FALSE(e.RetryIsDefault());
    EXPECT_TRUE(e.RetryAllowed());
    EXPECT_EQ(DefaultCount(e), 1);

    // The usual way to pick another default: allow the choices first, name the default last.
    e.SetIgnoreAllowed(true);
    e.SetContinueAllowed(true);
    e.SetSkipItemRecoveryAllowed(true);
    e.SetRetryIsDefault(true);
    EXPECT_TRUE(e.RetryIsDefault());
    EXPECT_EQ(DefaultCount(e), 1);

    // Disallowing the default removes it and leaves no default.
    e.SetRetryAllowed(false);
    EXPECT_EQ(DefaultCount(e), 0);
}

TEST(ExceptionInfo, ClearingADefaultThatIsNotSetChangesNothing) {
    ExceptionInfo e;
    e.SetContinueAllowed(true);
    e.SetIgnoreIsDefault(false);
    EXPECT_TRUE(e.ContinueIsDefault());

    e.SetIgnoreIsDefault(true);
    EXPECT_TRUE(e.IgnoreIsDefault());
    EXPECT_FALSE(e.ContinueIsDefault());
    e.SetIgnoreIsDefault(false);
    EXPECT_EQ(DefaultCount(e), 0);
}

TEST(ExceptionInfo, ClearDefaultsKeepsTheAllowedChoices) {
    ExceptionInfo e;
    e.SetRetryAllowed(true);
    e.SetExitAllowed(true);
    e.ClearDefaults();
    EXPECT_EQ(DefaultCount(e), 0);
    EXPECT_TRUE(e.RetryAllowed());
    EXPECT_TRUE(e.ExitAllowed());
}

TEST(ExceptionInfo, CopiesCarryEveryFieldAndResetClearsThem) {
    ExceptionInfo e;
    e.SetKey("PAPER_JAM");
    e.SetSeverity(ExceptionInfo::SeverityError);
    e.SetRequiresItemRecovery(true);
    e.SetJamAfterReleaseToPocket(true);
    e.SetRequiresTrackClear(true);
    e.SetIgnoreAllowed(true);
    e.SetFeedInfoPushed(true);
    e.SetHandPocketItems(true);
    e.SetExceptionHandlingEnabled(true);
    e.SetMessageInsertionString("pocket 3");

    ExceptionInfo copy = e;
    EXPECT_EQ(copy.Key(), "PAPER_JAM");
    EXPECT_EQ(copy.Severity(), ExceptionInfo::SeverityError);
    EXPECT_TRUE(copy.RequiresItemRecovery());
    EXPECT_TRUE(copy.JamAfterReleaseToPocket());
    EXPECT_TRUE(copy.RequiresTrackClear());
    EXPECT_TRUE(copy.IgnoreAllowed());
    EXPECT_TRUE(copy.IgnoreIsDefault());
    EXPECT_TRUE(copy.GetFeedInfoPushed());
    EXPECT_TRUE(copy.GetHandPocketItems());
    EXPECT_TRUE(copy.GetExceptionHandlingEnabled());
    EXPECT_EQ(copy.MessageInsertionString(), "pocket 3");

    copy.Reset();
    EXPECT_EQ(copy.Key(), "");
    EXPECT_EQ(copy.Severity(), ExceptionInfo::SeverityNone);
    EXPECT_FALSE(copy.IgnoreAllowed());
    EXPECT_FALSE(copy.RequiresItemRecovery());
    EXPECT_FALSE(copy.GetExceptionHandlingEnabled());
    EXPECT_EQ(copy.MessageInsertionString(), "");
    EXPECT_EQ(DefaultCount(copy), 0);
    EXPECT_EQ(e.Key(), "PAPER_JAM");

    copy.SetMessageInsertionString(nullptr);
    EXPECT_EQ(copy.MessageInsertionString(), "");
}
