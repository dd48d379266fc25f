// The OCR bridge over the stand-in for the outside OCR library: loading, missing entry points, the
// model folder search, reading and its edge cases.

#include "EventLog.h"
#include "LumocOcrStandIn.h"
#include "OCRMac.h"
#include "OsTestSupport.h"
#include "TempHome.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using pellix::test::TempHomeTest;

namespace {

class OcrBridge : public TempHomeTest {
protected:
    void SetUp() override {
        setenv("PELLIX_TOLVAN_OCR_MODEL_ROOT", (home() / "etc").c_str(), 1);
        Use("full");
    }
    void TearDown() override {
        COCRMac::OCREngineExit();
        unsetenv("PELLIX_TOLVAN_LIBDIR");
        unsetenv("PELLIX_TOLVAN_OCR_MODEL_ROOT");
    }
    void Use(const std::string& variant) {
        setenv("PELLIX_TOLVAN_LIBDIR", (std::string(LUMOC_STANDIN_ROOT) + "/" + variant).c_str(), 1);
    }
    // The stand-in's control function, from the library the bridge loaded.
    LumocStandInRecord Control(const LumocStandInScript* script = nullptr) {
        std::string path = std::string(LUMOC_STANDIN_ROOT) + "/full/libLumocOcr.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(nullptr, handle);
        auto control = reinterpret_cast<LumocStandInRecord (*)(const LumocStandInScript*)>(
            handle ? dlsym(handle, "lumoc_standin_control") : nullptr);
        LumocStandInRecord record{};
        if (control)
            record = control(script);
        if (handle)
            dlclose(handle);
        return record;
    }
    static LumocStandInScript Script(const std::string& folder, int readResult = 0, const char* text = "",
                                     int textBytes = -1) {
        LumocStandInScript script{};
        snprintf(script.acceptedFolder, sizeof script.acceptedFolder, "%s", folder.c_str());
        script.readResult = readResult;
        snprintf(script.text, sizeof script.text, "%s", text);
        script.textBytes = textBytes;
        snprintf(script.version, sizeof script.version, "stand-in 2.1");
        return script;
    }
    std::string ModelFolder() { return (home() / "etc" / "model_e13b").string(); }

    tolvan::test::LogCapture capture;
    EventLog log{1};
};

TEST_F(OcrBridge, LoadsOnceAndLogsTheLibraryVersion) {
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    EXPECT_TRUE(capture.contains("--libLumocOcr.so ver. stand-in 1.0"));
    EXPECT_EQ(1, COCRMac::OCREngineInit());
    EXPECT_EQ(1u, capture.count("--Loading Lumoc OCR library"));
    EXPECT_EQ(1, COCRMac::OCREngineExit());
    EXPECT_TRUE(capture.contains("--Freeing Lumoc OCR library"));
    EXPECT_EQ(1, COCRMac::OCREngineExit());
    EXPECT_EQ(-10, COCRMac::OCRA2iaEngineInitialization());
    EXPECT_EQ(-10, COCRMac::OCRA2iaEngineUninitialization());
}

TEST_F(OcrBridge, WithoutTheLibraryStartUpFailsAndShutDownClosesNothing) {
    Use("nowhere");
    EXPECT_EQ(0, COCRMac::OCREngineInit());
    EXPECT_TRUE(capture.contains("--libLumocOcr.so not loaded"));
    COCRMac bridge(&log);
    EXPECT_EQ(-8, bridge.OCRA2iaEngineStartUp());
    EXPECT_TRUE(capture.contains("LUMOC OCR Engine Unavailable due to missing functions lumoc_open_session"));
    EXPECT_EQ(0u, bridge.m_Started.load());
    EXPECT_EQ(0, bridge.OCRA2iaEngineShutDown());
    char text[200];
    EXPECT_EQ(-8, bridge.OCRA2iaGetMicr("BM", 2, true, text, 200, false, 3));
    EXPECT_TRUE(capture.contains("COCRMac::OCRA2iaGetMicr read function not available"));
}

TEST_F(OcrBridge, EachMissingEntryPointIsNamedAndStopsTheStartUp) {
    const char* entries[] = {"open_session",      "close_session", "add_rect_text_ex", "read_from_bitmap",
                             "set_config_folder", "get_text_area", "get_version"};
    for (const char* entry : entries) {
        SCOPED_TRACE(entry);
        COCRMac::OCREngineExit();
        Use(std::string("ocr_") + entry);
        capture.clear();
        ASSERT_EQ(1, COCRMac::OCREngineInit());
        EXPECT_TRUE(capture.contains(std::string("--lumoc_") + entry + " NOT AVAILABLE"));
        COCRMac bridge(&log);
        EXPECT_EQ(-8, bridge.OCRA2iaEngineStartUp());
        EXPECT_TRUE(capture.contains(
            std::string("LUMOC OCR Engine Unavailable due to missing functions lumoc_") + entry));
        EXPECT_EQ(0u, bridge.m_Started.load());
    }
}

TEST_F(OcrBridge, StartsWithTheFirstModelFolderThatReadsAndOpensBothSessions) {
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    auto script = Script(ModelFolder());
    Control(&script);
    COCRMac bridge(&log);
    capture.clear();
    ASSERT_EQ(0, bridge.OCRA2iaEngineStartUp());
    EXPECT_EQ(1u, bridge.m_Started.load());
    EXPECT_TRUE(capture.contains("--LUMOC OCR Engine: Read E13B configuration from " + ModelFolder()));
    EXPECT_FALSE(capture.contains("Unable to read"));
    EXPECT_TRUE(capture.contains("OCR Engine StartUp (e13b="));
    LumocStandInRecord record = Control();
    EXPECT_EQ(2, record.sessionsOpened);
    EXPECT_EQ(2, record.lastOpenKind);
    EXPECT_EQ(2, record.textAreas);
    EXPECT_EQ((std::vector<int>{-10, 0, 5, 5, 1, 1}),
              std::vector<int>(record.lastTextArea, record.lastTextArea + 6));
    EXPECT_EQ(int(ModelFolder().size()), record.lastFolderLength);
    EXPECT_EQ(0, record.textAreaQueries);
    ASSERT_EQ(0, bridge.OCRA2iaEngineShutDown());
    EXPECT_EQ(0, Control().openSessions);
    EXPECT_TRUE(capture.contains("Closing CMC7 session"));
    EXPECT_EQ(0, bridge.OCRA2iaEngineShutDown());
}

TEST_F(OcrBridge, TheDefaultModelRootIsEtcTolvan) {
    unsetenv("PELLIX_TOLVAN_OCR_MODEL_ROOT");
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    auto script = Script("*");
    Control(&script);
    COCRMac bridge(&log);
    ASSERT_EQ(0, bridge.OCRA2iaEngineStartUp());
    EXPECT_STREQ("/etc/tolvan/model_e13b", Control().lastFolder);
    bridge.OCRA2iaEngineShutDown();
}

TEST_F(OcrBridge, TheProgramFolderIsTriedAfterTwoWarnings) {
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    program[length] = '\0';
    std::string folder = std::string(program).substr(0, std::string(program).rfind('/')) + "/model_e13b";
    auto script = Script(folder);
    Control(&script);
    COCRMac bridge(&log);
    capture.clear();
    ASSERT_EQ(0, bridge.OCRA2iaEngineStartUp());
    EXPECT_EQ(2u, capture.count("--LUMOC OCR Engine: Unable to read E13B configuration from "));
    EXPECT_TRUE(capture.contains("Unable to read E13B configuration from " + ModelFolder()));
    EXPECT_TRUE(capture.contains("Unable to read E13B configuration from ./model_e13b"));
    EXPECT_TRUE(capture.contains("--LUMOC OCR Engine: Read E13B configuration from " + folder));
    bridge.OCRA2iaEngineShutDown();
}

TEST_F(OcrBridge, NoUsableModelFolderFailsAndClosesTheSessionItOpened) {
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    auto script = Script("/no/such/folder");
    Control(&script);
    COCRMac bridge(&log);
    capture.clear();
    EXPECT_EQ(-11, bridge.OCRA2iaEngineStartUp());
    EXPECT_EQ(3u, capture.count("--LUMOC OCR Engine: Unable to read E13B configuration from "));
    EXPECT_EQ(0u, bridge.m_Started.load());
    LumocStandInRecord record = Control();
    EXPECT_EQ(1, record.sessionsOpened);
    EXPECT_EQ(0, record.openSessions);
    EXPECT_EQ(0, bridge.OCRA2iaEngineShutDown());
    EXPECT_EQ(1, Control().sessionsClosed);
}

TEST_F(OcrBridge, ReadsE13BCodeLinesOnly) {
    ASSERT_EQ(1, COCRMac::OCREngineInit());
    auto script = Script("*", 0, "12:34567<");
    Control(&script);
    COCRMac bridge(&log);
    ASSERT_EQ(0, bridge.OCRA2iaEngineStartUp());
    const unsigned char bitmap[64] = {40};
    auto text = std::make_unique<char[]>(200);
    EXPECT_EQ(9, bridge.OCRA2iaGetMicr(bitmap, 64, true, text.get(), 200, false, 3));
    EXPECT_STREQ("12:34567<", text.get());
    LumocStandInRecord record = Control();
    EXPECT_EQ(1, record.reads);
    EXPECT_EQ(bridge.E13BSession(), record.lastReadSession);
    EXPECT_EQ(64, record.lastBitmapSize);
    EXPECT_EQ(1, record.lastFlag);
    EXPECT_EQ(5, record.lastLevel);
    EXPECT_EQ(0, record.lastSecondFlag);
    EXPECT_EQ(200, record.lastCapacity);
    EXPECT_TRUE(capture.contains("COCRMac::OCRA2iaGetMicr: 12:34567<"));

    // CMC-7: refused without asking the library.
    EXPECT_EQ(-1, bridge.OCRA2iaGetMicr(bitmap, 64, true, text.get(), 200, false, 4));
    EXPECT_TRUE(capture.contains("COCRMac::OCRA2iaGetMicr CMC7 font not available"));
    EXPECT_EQ(1, Control().reads);

    script = Script("*", 0, "");
    Control(&script);
    EXPECT_EQ(0, bridge.OCRA2iaGetMicr(bitmap, 64, true, text.get(), 200, false, 3));
    script = Script("*", 3, "");
    Control(&script);
    EXPECT_EQ(-8, bridge.OCRA2iaGetMicr(bitmap, 64, true, text.get(), 200, false, 3));
    EXPECT_TRUE(capture.contains("COCRMac::OCRA2iaGetMicr Failed reading document err 3"));
    // An answer that fills the buffer without a terminator stays within it.
    script = Script("*", 0, "0123456789", 200);
    Control(&script);
    EXPECT_EQ(199, bridge.OCRA2iaGetMicr(bitmap, 64, true, text.get(), 200, false, 3));
    EXPECT_EQ('\0', text[199]);
    bridge.OCRA2iaEngineShutDown();
}

TEST_F(OcrBridge, OperationsOfOtherPlatformsAnswerNotImplemented) {
    COCRMac bridge(&log);
    capture.clear();
    char text[10];
    EXPECT_EQ(-10, bridge.OCRGetCodeline(nullptr, text, 10, 0, 0));
    EXPECT_FALSE(bridge.IsOCRInstanceValid());
    EXPECT_FALSE(bridge.IsAxBar32InstanceValid());
    EXPECT_FALSE(bridge.IsAxBar32PDFInstanceValid());
    for (const char* line :
         {"COCRMac::OCRGetCodeline not implemented!", "COCRMac::IsOCRInstanceValid not implemented!",
          "COCRMac::IsAxBar32InstanceValid not implemented!",
          "COCRMac::IsAxBar32PDFInstanceValid not implemented!"})
        EXPECT_TRUE(capture.contains(line)) << line;
    std::string longPath(700, 'p');
    bridge.SetOCRTablePath(longPath.c_str());
    EXPECT_EQ(511u, strlen(bridge.GetOCRTablePath()));
    bridge.SetWorkingFolder("/x");
    bridge.SetA2iaOCRParameters("/a", "/b", 2);
    EXPECT_EQ('?', bridge.m_RejectSymbol.load());
    // Without a log nothing is written.
    COCRMac quiet(nullptr);
    capture.clear();
    quiet.IsOCRInstanceValid();
    EXPECT_FALSE(capture.contains("not implemented"));
}

} // namespace
