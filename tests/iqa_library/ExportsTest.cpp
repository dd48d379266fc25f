// The exports of the real library: texts, flags and values, start-up and shut-down, the checks of
// side, colour type and ids, and the failure values.

#include "FifoReleaser.h"
#include "IqaLibraryFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace iqa::test;

TEST_F(IqaExports, AnswersItsVersionInEveryStateWhenTheBufferHoldsIt) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(iqa.GetVersion(buffer, 7), 2);
    EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx") << "a buffer too small stays untouched";
    EXPECT_EQ(iqa.GetVersion(buffer, 0), 2);
    EXPECT_EQ(iqa.GetVersion(buffer, -5), 2);
    EXPECT_EQ(iqa.GetVersion(buffer, 8), 0);
    EXPECT_STREQ(buffer, "1.0.0.0");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Text(iqa.GetVersion), "1.0.0.0");
    iqa.Shutdown();
    EXPECT_EQ(Text(iqa.GetVersion), "1.0.0.0");
    char one[1] = {'x'};
    EXPECT_EQ(iqa.GetLogOptionsFileName(one, 1), 2);
    EXPECT_EQ(iqa.CallPassthroughMethod("Unknown", one, 1), 2);
}

TEST_F(IqaExports, HoldsFourteenTestsPerSlotOnlyWhileStarted) {
    EXPECT_EQ(TestCount(1, 2), 0);
    ASSERT_EQ(iqa.Startup(), 0);
    for (long side : {0, 1})
        for (long colour : {0, 1, 2, -2})
            EXPECT_EQ(TestCount(side, colour), 14) << side << "/" << colour;
    const char* names[] = {"Undersize Image",
                           "Oversize Image",
                           "Below Minimum Compressed Image Size",
                           "Above Maximum Compressed Image Size",
                           "Front-Rear image dimension mismatch",
                           "Horizontal Streaks",
                           "Image Too Light",
                           "Image Too Dark",
                           "Carbon Strip Detected",
                           "Document Framing Error",
                           "Excessive Skew",
                           "Torn Edges",
                           "Torn Corners",
                           "Excessive Spot Noise"};
    const long results[] = {3, 3, 3, 3, 3, 4, 2, 2, 1, 5, 2, 9, 9, 2};
    for (long id = 1; id <= 14; ++id) {
        EXPECT_EQ(Text(iqa.GetTestName, 0L, 1L, id), names[id - 1]);
        long test = 0, count = 0;
        iqa.GetTestID(1, 0, id, &test);
        EXPECT_EQ(test, id);
        iqa.GetTestResultCount(0, 2, id, &count);
        EXPECT_EQ(count, results[id - 1]);
        EXPECT_EQ(Text(iqa.GetTestResultName, 0L, 0L, id, 1L), "") << "the outcome has no name";
    }
    EXPECT_EQ(Text(iqa.GetTestResultName, 0L, 0L, 1L, 2L), "ImageWidth");
    EXPECT_EQ(Text(iqa.GetTestResultName, 1L, 2L, 3L, 2L), "CompressedImageSize");
    EXPECT_EQ(Text(iqa.GetTestResultName, 1L, 2L, 5L, 3L), "HeightDifference");

    EXPECT_EQ(iqa.Startup(), 0) << "a second start-up is harmless";
    EXPECT_TRUE(LogHas("USAGE ERROR: IQA.Startup() QDR IQA has already been initialized."));
    EXPECT_EQ(iqa.Shutdown(), 0);
    EXPECT_EQ(TestCount(0, 0), 0);
    EXPECT_EQ(iqa.Shutdown(), 0);
    EXPECT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(TestCount(0, 0), 14);
}

TEST_F(IqaExports, RefusesBadSidesColourTypesAndIdsWithTheirFailureValues) {
    ASSERT_EQ(iqa.Startup(), 0);
    const Bytes image = Bitonal(100, 50);
    EXPECT_EQ(Load(2, 0, image), 1);
    EXPECT_TRUE(LogHas("ERROR: Invalid image side"));
    EXPECT_EQ(Load(0, -1, image), 1);
    EXPECT_EQ(Load(0, 3, image), 1);
    EXPECT_EQ(LogCount("ERROR: Invalid image color type"), 2u);

    EXPECT_EQ(Result(0, 0, 15, 1), 4294901760L) << "FFFF0000 as a positive 64-bit value";
    EXPECT_TRUE(LogHas("ERROR: m_Tests[0][0].GetTestResultValue() error: Invalid test ID."));
    EXPECT_EQ(Result(0, 0, 1, 4), 4294901760L);
    EXPECT_TRUE(LogHas("error: Invalid test result ID."));
    EXPECT_EQ(Result(1, 3, 1, 1), 4294901760L);
    EXPECT_EQ(Failures(2, 0, 1), -1);
    EXPECT_EQ(FailureId(0, 0, 16, 1), 0);
    EXPECT_EQ(FailureText(0, 0, 1, 1), "");
    EXPECT_TRUE(LogHas("error: Invalid test failure number."));
    EXPECT_EQ(Value(iqa.GetTestTime, 0, 0, 99), 0);

    long id = -1;
    EXPECT_EQ(iqa.GetTestID(0, 0, 0, &id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(LogHas("ERROR: m_Tests[0][0].GetTestID() error: IQAError_InvalidTestNumber."));
    EXPECT_EQ(Text(iqa.GetTestName, 0L, 0L, 15L), "");
    EXPECT_TRUE(LogHas("ERROR: m_Tests[0][0].GetTestName() error: Invalid test ID."));
    EXPECT_EQ(Text(iqa.GetTestResultName, 0L, 0L, 1L, 4L), "");
    iqa.GetTestResultID(0, 0, 1, 4, &id);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(LogHas("ERROR: m_Tests[0][0].GetTestResultID() error: Invalid test result number."));
    EXPECT_EQ(iqa.HaveImage(5, 0), 1);
}

TEST_F(IqaExports, APreBinarizedImageServesTheBitonalAndGreySlots) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(iqa.HaveImage(0, 0), 1);
    ASSERT_EQ(Load(0, -2, Bitonal(400, 200)), 0);
    EXPECT_EQ(iqa.HaveImage(0, -2), 0);
    EXPECT_EQ(iqa.HaveImage(0, 0), 0);
    EXPECT_EQ(iqa.HaveImage(0, 1), 1) << "the grey slot holds no image of its own";
    EXPECT_EQ(iqa.HaveImage(1, 0), 1);
    EXPECT_EQ(iqa.StartNewDocument(), 0);
    EXPECT_EQ(iqa.HaveImage(0, 0), 1);
}

// An image that breaks in decoding leaves its slot empty; one whose resolution cannot be read
// loads and is measured at 100 dots per inch.
TEST_F(IqaExports, DecoderFailuresAreLoggedByTheRecord) {
    WriteLogSettings(work(), "[IQA Logging]\nImageInfoEnabled=TRUE\n");
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.Front.Grayscale.BelowMinCompressedSize]\nMinimum Size=1\n");
    ASSERT_EQ(iqa.Startup(), 0);
    Bytes cut = Grey(200, 100);
    cut.resize(40);
    EXPECT_EQ(Load(0, 1, cut), 1);
    EXPECT_EQ(LogCount("ERROR: Call to Decode() failed."), 1u);
    EXPECT_TRUE(LogHas("ERROR: m_Tests[0][1].UseImage() error: Unable to use Image"));
    EXPECT_EQ(iqa.HaveImage(0, 1), 1);

    ASSERT_EQ(Load(0, 1, MakeJpeg(GreyPattern(300, 100), {85, 1, 0, 0, true})), 0);
    EXPECT_EQ(LogCount("ERROR: Call to GetXDPI() or GetYDPI failed."), 1u);
    EXPECT_EQ(Result(0, 1, 3, 3), 100) << "the resolution the record settled on";
    EXPECT_EQ(iqa.Shutdown(), 0);
    EXPECT_FALSE(LogHas("Destroy() failed.")) << "nothing to report of destroying the images";
}

// A refused image leaves its slot empty: nothing of the slot's earlier image, nor of its
// binarised form, is measured in its place.
TEST_F(IqaExports, ARefusedImageLeavesItsSlotEmpty) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=100\n"
                 "Minimum Height In Hundredths Of Inches=100\n"
                 "[Check.Front.Grayscale.ExcessiveSkew]\nMaximum Negative Angle In Hundredths Of Degrees=300\n"
                 "Maximum Positive Angle In Hundredths Of Degrees=300\n"
                 "[Check.Front.Grayscale.FramingError]\nMaximum Top Edge=5\nMaximum Left Edge=5\n"
                 "Maximum Bottom Edge=5\nMaximum Right Edge=5\n");
    ASSERT_EQ(iqa.Startup(), 0);
    const Bytes bitonal = Bitonal(400, 200);
    const Bytes grey = Grey(400, 200);
    struct Refusal {
        const char* what;
        long address;
        long count;
    } refusals[] = {
        {"no bytes", reinterpret_cast<long>(bitonal.data()), 0},
        {"a negative count", reinterpret_cast<long>(bitonal.data()), -5},
        {"no address", 0, static_cast<long>(bitonal.size())},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        ASSERT_EQ(iqa.StartNewDocument(), 0);
        ASSERT_EQ(Load(0, 0, bitonal), 0);
        ASSERT_EQ(Load(0, 1, grey), 0);
        ASSERT_EQ(Result(0, 1, 10, 1), 2) << "binarises the greyscale image";
        EXPECT_EQ(iqa.ReadImageMemory(0, 0, refusal.address, refusal.count), 1);
        EXPECT_EQ(iqa.ReadImageMemory(0, 1, refusal.address, refusal.count), 1);
        EXPECT_EQ(iqa.HaveImage(0, 0), 1);
        EXPECT_EQ(iqa.HaveImage(0, 1), 1);
        EXPECT_EQ(Result(0, 0, 1, 1), 0) << "the earlier bitonal image is not measured";
        EXPECT_EQ(Result(0, 1, 11, 1), 0) << "the earlier binarised image is not measured";
        EXPECT_EQ(iqa.AnyTestFailed(), 1);
    }
}

// The images of a document end with the shut-down: a restarted library holds none of them and
// measures none of them.
TEST_F(IqaExports, ImagesDoNotOutliveAShutDown) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=100\n"
                 "Minimum Height In Hundredths Of Inches=100\n"
                 "[Check.Front.Grayscale.FramingError]\nMaximum Top Edge=5\nMaximum Left Edge=5\n"
                 "Maximum Bottom Edge=5\nMaximum Right Edge=5\n");
    ASSERT_EQ(iqa.Startup(), 0);
    ASSERT_EQ(Load(0, 0, Bitonal(150, 200)), 0);
    ASSERT_EQ(Load(0, 1, Grey(400, 200)), 0);
    ASSERT_EQ(Result(0, 1, 10, 1), 2);
    ASSERT_EQ(iqa.Shutdown(), 0);
    EXPECT_EQ(iqa.HaveImage(0, 0), 1) << "no image while stopped";
    EXPECT_EQ(iqa.HaveImage(0, 1), 1);
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(iqa.HaveImage(0, 0), 1) << "no image after a restart";
    EXPECT_EQ(iqa.HaveImage(0, 1), 1);
    EXPECT_EQ(iqa.AnyTestFailed(), 1) << "the undersize image of before is gone";
    EXPECT_EQ(Result(0, 0, 1, 1), 0);
    EXPECT_EQ(Result(0, 1, 10, 1), 0);
}

// A test with nothing to measure, or switched off, says so on every query that would run it.
TEST_F(IqaExports, ATestThatCannotRunSaysWhyOnEveryQuery) {
    WriteLogSettings(work(), "[IQA Logging]\nImageTestArrayEnabled=TRUE\nIQABaseTestEnabled=TRUE\n");
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.Front.Bitonal.ExcessiveSkew]\nMaximum Negative Angle In Hundredths Of Degrees=300\n"
                 "Maximum Positive Angle In Hundredths Of Degrees=300\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Result(0, 0, 11, 1), 0);
    EXPECT_EQ(LogCount("ERROR: Invalid image controls."), 1u) << "a bitonal array has nothing to binarise";
    EXPECT_EQ(LogCount("WARNING: Image is not present.  Test 11 will not execute."), 1u);
    EXPECT_EQ(Failures(0, 0, 11), 0);
    EXPECT_EQ(LogCount("WARNING: Image is not present.  Test 11 will not execute."), 2u) << "tries again";
    ASSERT_EQ(Load(0, 0, Bitonal(400, 200)), 0);
    EXPECT_EQ(Result(0, 0, 1, 1), 0);
    EXPECT_EQ(Failures(0, 0, 1), 0);
    EXPECT_EQ(Value(iqa.GetTestTime, 0, 0, 1), 0);
    EXPECT_EQ(LogCount("Test 1 is disabled."), 3u);
}

TEST_F(IqaExports, FlagsAnswerZeroForYes) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n[Check.UndersizeImage]\n"
                 "Minimum Width In Hundredths Of Inches=100\nMinimum Height In Hundredths Of Inches=100\n");
    ASSERT_EQ(iqa.Startup(), 0);
    ASSERT_EQ(Load(1, 0, Bitonal(400, 200)), 0);
    EXPECT_EQ(iqa.AnyTestFailed(), 1) << "no test failed";
    ASSERT_EQ(iqa.StartNewDocument(), 0);
    ASSERT_EQ(Load(1, 0, Bitonal(150, 200)), 0);
    EXPECT_EQ(iqa.AnyTestFailed(), 0) << "a test failed";
    EXPECT_EQ(iqa.CopyImages(5), 0);
    EXPECT_EQ(iqa.SetLogOptionsFileName("Other.ini"), 0);
    EXPECT_EQ(Text(iqa.GetLogOptionsFileName), "Other.ini");
}

TEST_F(IqaExports, RunsEachTestOncePerDocument) {
    WriteLogSettings(work(), "[IQA Logging]\nIQATestEnabled=TRUE\n");
    WriteOptions("[IQA.General]\nDocumentType1=Check\n[Check.UndersizeImage]\n"
                 "Minimum Width In Hundredths Of Inches=100\nMinimum Height In Hundredths Of Inches=100\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Result(0, 0, 1, 1), 0) << "no image yet: not run";
    EXPECT_EQ(Value(iqa.GetTestTime, 0, 0, 1), 0);
    ASSERT_EQ(Load(0, 0, Bitonal(400, 200)), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Result(0, 0, 1, 1), 2);
        EXPECT_EQ(Failures(0, 0, 1), 0);
        EXPECT_GE(Value(iqa.GetTestTime, 0, 0, 1), 0);
    }
    EXPECT_EQ(LogCount("-> UndersizeImage::ExecuteTest()"), 1u);
    // A second image in the same document does not run the test again.
    ASSERT_EQ(Load(0, 0, Bitonal(100, 50)), 0);
    EXPECT_EQ(Result(0, 0, 1, 2), 200);
    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 0, Bitonal(100, 50)), 0);
    EXPECT_EQ(Result(0, 0, 1, 2), 50);
    EXPECT_EQ(LogCount("-> UndersizeImage::ExecuteTest()"), 2u);
}

TEST_F(IqaExports, AGreyscaleImageIsBinarisedOnceForTheTestsThatMeasureABitonalImage) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.Front.Grayscale.FramingError]\nMaximum Top Edge=5\nMaximum Left Edge=5\n"
                 "Maximum Bottom Edge=5\nMaximum Right Edge=5\n"
                 "[Check.Front.Grayscale.ExcessiveSkew]\nMaximum Negative Angle In Hundredths Of Degrees=300\n"
                 "Maximum Positive Angle In Hundredths Of Degrees=300\n");
    WriteLogSettings(work(), "[IQA Logging]\nImageTestArrayEnabled=TRUE\nIQABaseTestEnabled=TRUE\n");
    ASSERT_EQ(iqa.Startup(), 0);
    ASSERT_EQ(Load(0, 1, Grey(400, 200)), 0);
    EXPECT_EQ(Result(0, 1, 10, 1), 2);
    EXPECT_EQ(Result(0, 1, 11, 1), 2);
    EXPECT_EQ(LogCount("-> IB::CGBW()"), 1u) << "the second test reuses the binarised image";
    EXPECT_EQ(Result(0, 1, 9, 1), 0) << "the carbon strip is looked for on the rear only";
    EXPECT_TRUE(LogHas("Test 9 is disabled."));

    // The scanner's own bitonal image stands in for the binarised one.
    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 1, Grey(400, 200)), 0);
    ASSERT_EQ(Load(0, -2, Bitonal(400, 200)), 0);
    EXPECT_EQ(Result(0, 1, 10, 1), 2);
    EXPECT_EQ(LogCount("-> IB::CGBW()"), 1u);

    // A greyscale slot holding a colour image has nothing to binarise.
    iqa.StartNewDocument();
    ASSERT_EQ(Load(0, 1, Colour(400, 200)), 0);
    EXPECT_EQ(Result(0, 1, 10, 1), 0);
    EXPECT_TRUE(LogHas("ERROR: Grayscale image error: Expected bits per pixel(8); bpp found(24)."));
    EXPECT_TRUE(LogHas("WARNING: Image is not present.  Test 10 will not execute."));
}

TEST_F(IqaExports, PassThroughDumpsTheLogWhereverItsArgumentsSay) {
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "dumplogtofile"), "OK");
    const std::string dumped = pellix::test::ReadFile(work() / "c:\\IQALog.log");
    EXPECT_NE(dumped.find("-> CIQAClass::ReloadOptions()"), std::string::npos);
    EXPECT_EQ(dumped.back(), '\n');

    const auto spaced = home() / "log folder" / "dump file.txt";
    std::filesystem::create_directories(spaced.parent_path());
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, ("DumpLogToFile(\"" + spaced.string() + "\")").c_str()), "OK");
    EXPECT_TRUE(std::filesystem::exists(spaced));
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "DumpLogToFile( first.log  , second.log)"), "OK");
    EXPECT_TRUE(std::filesystem::exists(work() / "first.log"));
    EXPECT_FALSE(std::filesystem::exists(work() / "second.log"));
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "DumpLogToFile(\"\")"), "OK") << "an empty path takes the default";

    EXPECT_EQ(Text(iqa.CallPassthroughMethod, ("DumpLogToFile(" + (home() / "no" / "x.log").string() + ")").c_str()),
              "ERROR: Couldn't write file");
    EXPECT_TRUE(LogHas("ERROR: Couldn't write file"));
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "Frobnicate(1, 2)"), "Passthrough method \"Frobnicate\" is not supported.");
    EXPECT_EQ(LastCode(), 0);
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "%s%n(x)"), "Passthrough method \"%s%n\" is not supported.");
    EXPECT_TRUE(LogHas("USAGE ERROR: IQA.CallPassthroughMethod() Passthrough method \"%s%n\" is not supported."));
    EXPECT_TRUE(LogHas("-> CIQAClass::CallIQAPassthroughMethod(%s%n(x))"));
}

TEST_F(IqaExports, DumpingWithoutALogAnswersThatItCannotOpenIt) {
    WriteLogSettings(work(), "[IQA Logging]\nDisableAllLogging=TRUE\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Text(iqa.CallPassthroughMethod, "DumpLogToFile(x.log)"), "ERROR: Couldn't open log");
}

TEST_F(IqaExports, ACustomLogSettingsFileThatDoesNotExistMeansNoLog) {
    EXPECT_EQ(iqa.SetLogOptionsFileName("Custom.ini"), 0);
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_TRUE(Log().empty());
    iqa.Shutdown();
    WriteLogSettings(work(), "[IQA Logging]\nDisableAllLogging=false\n", "Custom.ini");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_FALSE(Log().empty()) << "the settings file asks for a log";
}

// A dump the file system cuts short answers that it could not write the file, and an older dump
// of that name stays as it was; a dump through a link reaches the file the link names.
TEST_F(IqaExports, ADumpCutShortSaysSoAndLeavesTheOlderDumpAsItWas) {
    ASSERT_EQ(iqa.Startup(), 0);
    const auto older = work() / "older.log";
    pellix::test::WriteFile(older, "older dump\n");
    for (int i = 0; i < 200; ++i) // a log of several stream buffers
        Text(iqa.GetVersion);
    for (const rlim_t bytes : {rlim_t(1), rlim_t(100), rlim_t(5000)}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string answer = Text(iqa.CallPassthroughMethod, "DumpLogToFile(older.log)");
            _exit(answer == "ERROR: Couldn't write file" ? 0 : answer == "OK" ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << bytes << " bytes: " << (WEXITSTATUS(status) == 1 ? "OK" : "another answer");
        EXPECT_EQ(pellix::test::ReadFile(older), "older dump\n") << bytes << " bytes";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work()), std::filesystem::directory_iterator()), 1)
            << bytes << " bytes: nothing is left beside it";
        pellix::test::WriteFile(older, "older dump\n");
    }

    ASSERT_EQ(Text(iqa.CallPassthroughMethod, "DumpLogToFile(older.log)"), "OK");
    EXPECT_NE(pellix::test::ReadFile(older).find("-> CIQAClass::ReloadOptions()"), std::string::npos);
    std::filesystem::create_symlink(older, work() / "link.log");
    pellix::test::WriteFile(older, "older dump\n");
    ASSERT_EQ(Text(iqa.CallPassthroughMethod, "DumpLogToFile(link.log)"), "OK");
    EXPECT_TRUE(std::filesystem::is_symlink(work() / "link.log"));
    EXPECT_NE(pellix::test::ReadFile(older).find("-> CIQAClass::ReloadOptions()"), std::string::npos);
    const std::string longest(250, 'n'); // no longer name fits beside it
    ASSERT_EQ(Text(iqa.CallPassthroughMethod, ("DumpLogToFile(" + longest + ")").c_str()), "OK");
    EXPECT_NE(pellix::test::ReadFile(work() / longest).find("-> CIQAClass::ReloadOptions()"), std::string::npos);
}

// A dump into a pipe whose reader takes nothing ends within the write bound and says so.
TEST_F(IqaExports, ADumpIntoAPipeNobodyReadsEndsWithinItsBound) {
    ASSERT_EQ(iqa.Startup(), 0);
    for (int i = 0; i < 100; ++i) // more than the pipe holds
        Text(iqa.GetVersion);
    std::string answer;
    EXPECT_TRUE(pellix::test::AnswersOnAStalledPipe(
        work() / "stalled", [&] { answer = Text(iqa.CallPassthroughMethod, "DumpLogToFile(stalled)"); }));
    EXPECT_EQ(answer, "ERROR: Couldn't write file");
}

// The folders of the options file are made owner-only; a folder that exists keeps its mode.
TEST_F(IqaExports, MakesTheFoldersOfItsOptionsFileOwnerOnly) {
    const auto mode = [](const std::filesystem::path& folder) {
        struct stat status {};
        return ::stat(folder.c_str(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(home() / ".Quandor"), 0700u);
    EXPECT_EQ(mode(home() / ".Quandor" / "IQA"), 0700u);
    Unload();
    std::filesystem::remove(home() / ".Quandor" / "IQA");
    ::chmod((home() / ".Quandor").c_str(), 0750);
    IqaLibraryTest::Load();
    EXPECT_EQ(mode(home() / ".Quandor"), 0750u);
    EXPECT_EQ(mode(home() / ".Quandor" / "IQA"), 0700u);
}
