// The library object on its own: the load-time steps and the answers without an engine.

#include "QuandorIQADLL.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(IqaAppObject, ASecondLoadKeepsTheFirstObjectAndSaysSo) {
    pellix::test::TempHome home;
    CQuandorIQAApp* object = nullptr;
    QuandorIQALoad(object);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->Engine(), nullptr);
    CQuandorIQAApp* first = object;
    testing::internal::CaptureStdout();
    QuandorIQALoad(object);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Constructor called when instance of QDRIQA already exists.  Returning without doing anything.\n");
    EXPECT_EQ(object, first);
    QuandorIQAUnload(object);
    EXPECT_EQ(object, nullptr);
    QuandorIQAUnload(object);
}

TEST(IqaAppObject, WithoutAnEngineEveryOperationAnswersItsFailureValue) {
    CQuandorIQAApp app; // InitInstance not run
    char text[16];
    std::strcpy(text, "kept");
    long value = 7;
    EXPECT_EQ(app.Startup(), 1);
    EXPECT_EQ(app.Shutdown(), 0);
    EXPECT_EQ(app.GetVersion(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(app.ReadImageMemory(0, 0, 1, 1), 1);
    EXPECT_EQ(app.GetTestResultValue(0, 0, 1, 1, &value), 0);
    EXPECT_EQ(value, 4294901760L);
    EXPECT_EQ(app.GetTestFailureCount(0, 0, 1, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(app.HaveImage(0, 0), 1);
    EXPECT_EQ(app.AnyTestFailed(), 1);
    EXPECT_EQ(app.ReadImageFile("x", &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(app.GetTestCount(0, 0, nullptr), 0) << "a missing out-pointer is left alone";
    EXPECT_EQ(CQuandorIQAApp::CopyText("abc", nullptr, 100), 2);
}
