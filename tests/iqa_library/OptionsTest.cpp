// The options file: where it lies, switching the analysis on and off, the document type and the
// sections it selects, and writing options.

#include "FifoReleaser.h"
#include "IqaLibraryFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace iqa::test;
using pellix::test::ReadFile;

TEST_F(IqaExports, NamesItsOptionsFileInTheHomeFolderAndCreatesItsFolders) {
    EXPECT_EQ(Text(iqa.GetOptionFileName), OptionsPath().string());
    EXPECT_TRUE(std::filesystem::is_directory(OptionsPath().parent_path()));
    EXPECT_FALSE(std::filesystem::exists(OptionsPath())) << "the file itself is not made";
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_TRUE(LogHas("WARNING: IQA Option ini file is not present. No tests will execute."));
    ASSERT_EQ(Load(0, 0, Bitonal(400, 200)), 0);
    EXPECT_EQ(Result(0, 0, 1, 1), 0) << "no test runs without the options file";
    EXPECT_EQ(Failures(0, 0, 1), 0);
}

TEST_F(IqaExports, SetsTheOptionsFileOnlyWhenItExistsAndInEveryState) {
    const auto other = home() / "other.ini";
    EXPECT_EQ(iqa.SetOptionFileName(other.c_str()), 1);
    EXPECT_EQ(Text(iqa.GetOptionFileName), OptionsPath().string());
    pellix::test::WriteFile(other, "[IQA.General]\nDocumentType1=Loan\n");
    EXPECT_EQ(iqa.SetOptionFileName(other.c_str()), 0) << "also before start-up";
    EXPECT_EQ(iqa.ReloadOptions(), 0);
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Text(iqa.GetDocumentType), "Loan");
}

// The document type read while no tests exist (before the first start-up, or between a shut-down
// and the next) reaches the tests that start-up builds: their sections are read.
TEST_F(IqaExports, TestsBuiltAtStartUpReadTheSectionsOfTheTypeNamedBefore) {
    const std::string options = "[IQA.General]\nDocumentType1=D\n"
                                "[D.UndersizeImage]\nMinimum Width In Hundredths Of Inches=500\n"
                                "Minimum Height In Hundredths Of Inches=10\n";
    const auto other = home() / "other.ini";
    pellix::test::WriteFile(other, options);
    const struct {
        const char* order;
        bool startFirst;
        std::function<long()> name;
    } cases[] = {
        {"file named before start-up", false, [&] { return iqa.SetOptionFileName(other.c_str()); }},
        {"reload before start-up", false, [&] { WriteOptions(options); return iqa.ReloadOptions(); }},
        {"file named after a shut-down", true, [&] { return iqa.SetOptionFileName(other.c_str()); }},
        {"reload after a shut-down", true, [&] { WriteOptions(options); return iqa.ReloadOptions(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        WriteOptions("[IQA.General]\n");
        ASSERT_EQ(iqa.SetOptionFileName(OptionsPath().c_str()), 0);
        if (c.startFirst) {
            ASSERT_EQ(iqa.Startup(), 0);
            ASSERT_EQ(iqa.Shutdown(), 0);
        }
        EXPECT_EQ(c.name(), 0);
        ASSERT_EQ(iqa.Startup(), 0);
        EXPECT_EQ(Text(iqa.GetDocumentType), "D");
        ASSERT_EQ(Load(0, 0, Bitonal(200, 200)), 0);
        EXPECT_EQ(Result(0, 0, 1, 1), 1) << "one inch is below five";
        ASSERT_EQ(iqa.Shutdown(), 0);
    }
}

// A pipe or a device named as the options file or as an image file: each call answers at once as
// for a missing file.
TEST_F(IqaExports, APipeOrADeviceNamedAsAFileAnswersAsAMissingFile) {
    ASSERT_EQ(iqa.Startup(), 0);
    const auto missing = home() / "missing";
    const long missingOptions = iqa.SetOptionFileName(missing.c_str());
    long missingMask = -1;
    const long missingImage = iqa.ReadImageFile(missing.c_str(), &missingMask);
    const auto pipe = home() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto device = home() / "device";
    std::filesystem::create_symlink("/dev/zero", device);
    for (const auto& name : {pipe, device}) {
        long options = 0, image = 0, mask = -1;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] {
            options = iqa.SetOptionFileName(name.c_str());
        })) << name;
        EXPECT_EQ(options, missingOptions) << name;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] {
            image = iqa.ReadImageFile(name.c_str(), &mask);
        })) << name;
        EXPECT_EQ(image, missingImage) << name;
        EXPECT_EQ(mask, missingMask) << name;
    }
    EXPECT_EQ(Text(iqa.GetOptionFileName), OptionsPath().string());
}

TEST_F(IqaExports, EnableIqaSwitchesTheAnalysisOnlyForTrueInAnyCase) {
    WriteOptions("[IQA.General]\nEnableIQA=TRUE\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Load(0, 0, Bitonal(100, 100)), 0);
    WriteOptions("[IQA.General]\nEnableIQA=yes\n");
    EXPECT_EQ(iqa.ReloadOptions(), 1);
    EXPECT_TRUE(LogHas("ERROR: IQA disabled."));
    EXPECT_EQ(Load(0, 0, Bitonal(100, 100)), 1);
    EXPECT_EQ(LogCount("ERROR: IQA disabled"), 2u) << "the reload's, and the load's without a full stop";
    EXPECT_EQ(iqa.HaveImage(0, 0), 1);
    EXPECT_EQ(Result(0, 0, 1, 1), 4294901760L);
    EXPECT_EQ(Failures(0, 0, 1), -1);
    EXPECT_EQ(iqa.AnyTestFailed(), 1);
    long value = -1;
    EXPECT_EQ(iqa.GetOptionValueInt("IQA.General", "EnableIQA", &value), 0);
    EXPECT_EQ(value, 0);

    // Writing an integer is refused while disabled; a boolean is not, and turns it back on.
    EXPECT_EQ(iqa.SetOptionValueInt("Check.UndersizeImage", "Minimum Width", 5), 1);
    EXPECT_EQ(ReadFile(OptionsPath()).find("Minimum Width"), std::string::npos);
    EXPECT_EQ(iqa.SetOptionValueBool("IQA.General", "EnableIQA", 1), 0);
    EXPECT_EQ(iqa.ReloadOptions(), 0);
    EXPECT_EQ(Load(0, 0, Bitonal(100, 100)), 0);
}

TEST_F(IqaExports, ReadsAndWritesOptionValues) {
    WriteOptions("[IQA.General]\nDocumentType1=Check\n[Values]\nFlag = True \nNumber= -42abc\nBig=9999999999\n");
    ASSERT_EQ(iqa.Startup(), 0);
    long value = -1;
    iqa.GetOptionValueBool("Values", "Flag", &value);
    EXPECT_EQ(value, 1);
    iqa.GetOptionValueBool("Values", "Missing", &value);
    EXPECT_EQ(value, 0);
    iqa.GetOptionValueInt("Values", "Number", &value);
    EXPECT_EQ(value, -42);
    iqa.GetOptionValueInt("values", "Big", &value);
    EXPECT_EQ(value, 2147483647);
    EXPECT_EQ(iqa.SetOptionValueBool("Values", "Flag", 2), 0);
    EXPECT_NE(ReadFile(OptionsPath()).find("Flag = false"), std::string::npos) << "only 1 is true";
    EXPECT_EQ(iqa.SetOptionValueInt("Values", "Wide", 0x100000005L), 0);
    iqa.GetOptionValueInt("Values", "Wide", &value);
    EXPECT_EQ(value, 5) << "the low 32 bits are written";
    EXPECT_EQ(iqa.SetOptionValueInt("Values", "Negative", -7), 0);
    iqa.GetOptionValueInt("Values", "Negative", &value);
    EXPECT_EQ(value, -7);
}

// A name that the written line could not give back (the read would find another section or key,
// or none) is refused as an unwritable file, and the file stays as it was.
TEST_F(IqaExports, ANameTheFileCouldNotGiveBackIsRefusedAndNothingIsWritten) {
    const std::string original = "[IQA.General]\nEnableIQA=true\n[W]\nk=false\n";
    WriteOptions(original);
    ASSERT_EQ(iqa.Startup(), 0);
    const struct {
        const char* section;
        const char* key;
    } cases[] = {
        {"W]x", "k"},      {"W\nx", "k"},     {"W", "k=q"},  {"W", "k\nj"},   {"W", "k\rj=1"}, {"W", "k\r"},
        {"W", " k"},       {"W", "k\t"},      {"W", ";k"},   {"W", "//k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.section) + " / " + c.key));
        WriteOptions(original);
        const size_t refusals = LogCount("ERROR: Unable to write to file.");
        EXPECT_EQ(iqa.SetOptionValueBool(c.section, c.key, 1), 1);
        EXPECT_EQ(iqa.SetOptionValueInt(c.section, c.key, 7), 1);
        EXPECT_EQ(LogCount("ERROR: Unable to write to file."), refusals + 2);
        EXPECT_EQ(ReadFile(OptionsPath()), original);
    }
    long value = -1;
    EXPECT_EQ(iqa.GetOptionValueBool("W", "k", &value), 0);
    EXPECT_EQ(value, 0);

    // Names the read gives back are written.
    for (const char* key : {"k", "k j", "[k]", "k;j", "k\rj"}) {
        EXPECT_EQ(iqa.SetOptionValueBool("W x", key, 1), 0) << key;
        EXPECT_EQ(iqa.GetOptionValueBool("W x", key, &value), 0) << key;
        EXPECT_EQ(value, 1) << key;
    }
    EXPECT_EQ(iqa.SetOptionValueInt("[W", "k", 9), 0);
    EXPECT_EQ(iqa.GetOptionValueInt("[W", "k", &value), 0);
    EXPECT_EQ(value, 9);
}

TEST_F(IqaExports, TheDocumentTypeSelectsTheSectionsOfEveryTest) {
    WriteLogSettings(work(), "[IQA Logging]\nIQATestEnabled=TRUE\n");
    WriteOptions("[IQA.General]\nDocumentType1=Check\n"
                 "[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=100\nMinimum Height In Hundredths Of Inches=10\n"
                 "[Loan.UndersizeImage]\nMinimum Width In Hundredths Of Inches=300\nMinimum Height In Hundredths Of Inches=10\n"
                 "[Loan.Rear.Bitonal.BelowMinCompressedSize]\nMinimum Size=10\n");
    ASSERT_EQ(iqa.Startup(), 0);
    EXPECT_EQ(Text(iqa.GetDocumentType), "Check");
    ASSERT_EQ(Load(1, 0, Bitonal(400, 200)), 0);
    EXPECT_EQ(Result(1, 0, 1, 1), 2);

    const size_t reloads = LogCount("-> CIQAClass::ReloadOptions()");
    EXPECT_EQ(iqa.SetDocumentType("CHECK"), 0);
    EXPECT_EQ(LogCount("-> CIQAClass::ReloadOptions()"), reloads) << "the same name in another case";
    EXPECT_EQ(iqa.SetDocumentType("Loan"), 0);
    EXPECT_EQ(LogCount("-> CIQAClass::ReloadOptions()"), reloads + 1);
    iqa.StartNewDocument();
    ASSERT_EQ(Load(1, 0, Bitonal(400, 200)), 0);
    EXPECT_EQ(Result(1, 0, 1, 1), 1);
    EXPECT_EQ(Result(1, 0, 3, 1), 2) << "Loan.Rear.Bitonal.BelowMinCompressedSize";
    EXPECT_TRUE(LogHas("(Front,Bitonal) Below Minimum Compressed Image Size disabled - Parameter not set (Minimum Size)."));
    EXPECT_TRUE(LogHas("(Front,Grayscale) Front-Rear image dimension mismatch disabled - Parameter not set "
                       "(Maximum Width Difference)."));

    EXPECT_EQ(iqa.SetDocumentType(""), 0);
    EXPECT_EQ(Text(iqa.GetDocumentType), "Check") << "an empty type reloads the default";
    iqa.Shutdown();
    EXPECT_EQ(iqa.SetDocumentType("Loan"), 1) << "not started";
    EXPECT_EQ(Text(iqa.GetDocumentType), "");
}

TEST_F(IqaExports, WithoutADefaultDocumentTypeTheSectionsStartWithAPoint) {
    WriteOptions("[.UndersizeImage]\nMinimum Width=10\nMinimum Height=1\n");
    ASSERT_EQ(iqa.Startup(), 0);
    ASSERT_EQ(Load(0, 2, Colour(100, 100)), 0);
    EXPECT_EQ(Result(0, 2, 1, 1), 1) << "0.5 inch is below one inch";
    EXPECT_EQ(Result(0, 2, 1, 2), 5);
}

TEST_F(IqaExports, OneFailureReasonPerImageStopsEachTestAtItsFirstFailure) {
    const std::string limits = "[IQA.General]\nDocumentType1=Check\nReturnFailureReasons=%s\n"
                               "[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=500\n"
                               "Minimum Height In Hundredths Of Inches=500\n";
    for (auto [setting, failures] : {std::pair{"one per image", 1L}, {"One per doc", 1L}, {"All", 2L}}) {
        char text[512];
        std::snprintf(text, sizeof text, limits.c_str(), setting);
        WriteOptions(text);
        iqa.Shutdown();
        ASSERT_EQ(iqa.Startup(), 0);
        iqa.StartNewDocument();
        ASSERT_EQ(Load(0, 0, Bitonal(200, 200)), 0);
        EXPECT_EQ(Failures(0, 0, 1), failures) << setting;
        EXPECT_EQ(FailureId(0, 0, 1, 1), 103) << setting;
    }
}
