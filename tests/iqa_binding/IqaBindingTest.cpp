// The image quality binding against stand-in libraries loaded with dlopen. This program lies in a
// folder with no library beside it, so the fall-back search finds nothing here.

#include "IqaTestSupport.h"

#include <functional>
#include <numeric>
#include <vector>

namespace fs = std::filesystem;
using pellix::test::IqaBindingFixture;
using pellix::test::WorkingFolder;

namespace {

const std::string FullDir = FAKE_IQA_FULL_DIR;
const std::string PartialDir = FAKE_IQA_PARTIAL_DIR;

std::string ToText(long value) { return std::to_string(value); }
std::string ToText(bool value) { return value ? "true" : "false"; }
std::string ToText(const std::string& value) { return "\"" + value + "\""; }

// One wrapper called with fixed arguments, its answer as text.
struct WrapperCase {
    std::string name;
    std::function<std::string(IQADllClass&)> call;
    std::string fallback; // the answer when it cannot call
};

std::vector<WrapperCase> AllWrappers() {
    return {
        {"Startup", [](IQADllClass& b) { return ToText(b.Startup()); }, "false"},
        {"Shutdown", [](IQADllClass& b) { return ToText(b.Shutdown()); }, "false"},
        {"GetVersion", [](IQADllClass& b) { return ToText(b.GetVersion()); }, "\"\""},
        {"SetOptionFileName", [](IQADllClass& b) { return ToText(b.SetOptionFileName("/none")); }, "false"},
        {"GetOptionFileName", [](IQADllClass& b) { return ToText(b.GetOptionFileName()); }, "\"\""},
        {"ReadImageMemory", [](IQADllClass& b) { return ToText(b.ReadImageMemory(0, 0, 0, 0)); }, "false"},
        {"SetOptionValueBool", [](IQADllClass& b) { return ToText(b.SetOptionValueBool("S", "K", true)); }, "false"},
        {"GetOptionValueBool", [](IQADllClass& b) { return ToText(b.GetOptionValueBool("S", "K")); }, "false"},
        {"SetOptionValueInt", [](IQADllClass& b) { return ToText(b.SetOptionValueInt("S", "K", 3)); }, "false"},
        {"GetOptionValueInt", [](IQADllClass& b) { return ToText(b.GetOptionValueInt("S", "K")); }, "0"},
        {"GetTestCount", [](IQADllClass& b) { return ToText(b.GetTestCount(0, 0)); }, "0"},
        {"GetTestID", [](IQADllClass& b) { return ToText(b.GetTestID(0, 0, 0)); }, "0"},
        {"SetDocumentType", [](IQADllClass& b) { return ToText(b.SetDocumentType("Check")); }, "false"},
        {"GetDocumentType", [](IQADllClass& b) { return ToText(b.GetDocumentType()); }, "\"\""},
        {"GetTestResultCount", [](IQADllClass& b) { return ToText(b.GetTestResultCount(0, 0, 0)); }, "0"},
        {"GetTestResultName", [](IQADllClass& b) { return ToText(b.GetTestResultName(0, 0, 0, 0)); }, "\"\""},
        {"GetTestResultID", [](IQADllClass& b) { return ToText(b.GetTestResultID(0, 0, 0, 0)); }, "0"},
        {"ReloadOptions", [](IQADllClass& b) { return ToText(b.ReloadOptions()); }, "false"},
        {"StartNewDocument", [](IQADllClass& b) { return ToText(b.StartNewDocument()); }, "false"},
        {"GetTestName", [](IQADllClass& b) { return ToText(b.GetTestName(0, 0, 0)); }, "\"\""},
        {"CopyImages", [](IQADllClass& b) { b.CopyImages(true); return std::string("done"); }, "done"},
        {"GetTestResultValue", [](IQADllClass& b) { return ToText(b.GetTestResultValue(0, 0, 0, 0)); }, "4294901760"},
        {"GetTestFailureCount", [](IQADllClass& b) { return ToText(b.GetTestFailureCount(0, 0, 0)); }, "-1"},
        {"GetTestFailureID", [](IQADllClass& b) { return ToText(b.GetTestFailureID(0, 0, 0, 0)); }, "0"},
        {"GetTestFailureText", [](IQADllClass& b) { return ToText(b.GetTestFailureText(0, 0, 0, 0)); }, "\"\""},
        {"GetTestTime", [](IQADllClass& b) { return ToText(b.GetTestTime(0, 0, 0)); }, "-1"},
        {"HaveImage", [](IQADllClass& b) { return ToText(b.HaveImage(0, 0)); }, "false"},
        {"AnyTestFailed", [](IQADllClass& b) { return ToText(b.AnyTestFailed()); }, "-1"},
        {"ReadImageFile", [](IQADllClass& b) { return ToText(b.ReadImageFile("/none")); }, "-1"},
        {"ReadImageFileEx",
         [](IQADllClass& b) { return ToText(b.ReadImageFileEx(IQAFront, IQABitonal, 0, "/none")); }, "false"},
        {"SetLogOptionsFileName", [](IQADllClass& b) { return ToText(b.SetLogOptionsFileName("x.ini")); }, "false"},
        {"GetLogOptionsFileName", [](IQADllClass& b) { return ToText(b.GetLogOptionsFileName()); }, "\"\""},
        {"CallPassthroughMethod", [](IQADllClass& b) { return ToText(b.CallPassthroughMethod("Ping()")); }, "\"\""},
    };
}

} // namespace

using IqaBinding = IqaBindingFixture;

TEST_F(IqaBinding, WithoutALibraryEveryWrapperAnswersItsDefaultAndLogsOnce) {
    EXPECT_FALSE(iqa().Initialize(Folder("empty").string()));
    EXPECT_FALSE(iqa().ApiLoaded());
    EXPECT_EQ(CountLines("ERROR: IQADllClass::Initialize Could not locate QuandorIQA.dll"), 1u);
    EXPECT_TRUE(HasLine("<- IQADllClass::Initialize(" + (home() / "empty").string() + ") returned false"));

    for (const WrapperCase& wrapper : AllWrappers()) {
        SCOPED_TRACE(wrapper.name);
        EXPECT_EQ(wrapper.call(iqa()), wrapper.fallback);
        EXPECT_EQ(CountLines("ERROR: IQADllClass::" + wrapper.name + "Dll not loaded."), 1u);
        // Nothing is call-logged when the call cannot be made.
        EXPECT_FALSE(HasLine("-> IQADllClass::" + wrapper.name + "("));
    }
}

TEST_F(IqaBinding, ABindingThatWasNeverInitializedAnswersDefaults) {
    EXPECT_FALSE(iqa().ApiLoaded());
    EXPECT_EQ(iqa().GetTestResultValue(0, 0, 0, 0), 4294901760L);
    EXPECT_EQ(iqa().AnyTestFailed(), -1);
    EXPECT_TRUE(HasLine("ERROR: IQADllClass::GetTestResultValueDll not loaded."));
}

TEST_F(IqaBinding, ResolvesEveryEntryPointByNameFromTheGivenFolder) {
    ASSERT_TRUE(iqa().Initialize(FullDir));
    EXPECT_TRUE(iqa().ApiLoaded());
    EXPECT_TRUE(HasLine("<- IQADllClass::Initialize(" + FullDir + ") returned true"));
    EXPECT_FALSE(HasLine("ERROR"));
    EXPECT_EQ(iqa().GetVersion(), "fake-full");
    for (const WrapperCase& wrapper : AllWrappers())
        wrapper.call(iqa());
    EXPECT_EQ(CountLines("Method not loaded."), 0u) << LogText();
    EXPECT_EQ(CountLines("Dll not loaded."), 0u);
}

TEST_F(IqaBinding, MissingEntryPointsAnswerTheirDefaultsWhileTheOthersCallThrough) {
    ASSERT_TRUE(iqa().Initialize(PartialDir));
    EXPECT_TRUE(iqa().ApiLoaded());
    EXPECT_EQ(iqa().GetVersion(), "fake-partial");

    const std::vector<std::string> missing = {"CopyImages", "GetTestResultValue", "GetTestFailureText",
                                              "AnyTestFailed"};
    for (const WrapperCase& wrapper : AllWrappers()) {
        SCOPED_TRACE(wrapper.name);
        bool isMissing = std::find(missing.begin(), missing.end(), wrapper.name) != missing.end();
        std::string answer = wrapper.call(iqa());
        if (isMissing) {
            EXPECT_EQ(answer, wrapper.fallback);
        }
        EXPECT_EQ(CountLines("ERROR: IQADllClass::" + wrapper.name + "Method not loaded."), isMissing ? 1u : 0u);
    }
    EXPECT_EQ(iqa().GetTestCount(1, 2), 13);
}

TEST_F(IqaBinding, PassesEachImageToTheSideAndColourTypeItWasGivenFor) {
    ASSERT_TRUE(iqa().Initialize(FullDir));
    ASSERT_TRUE(iqa().Startup());
    ASSERT_TRUE(iqa().StartNewDocument());

    struct Image {
        long side, colour;
        std::vector<unsigned char> bytes;
    };
    const std::vector<Image> images = {
        {0, 0, {1, 2, 3}},
        {0, 1, {10, 20, 30, 40, 50}},
        {1, 2, std::vector<unsigned char>(700, 9)},
    };
    for (const Image& image : images)
        EXPECT_TRUE(iqa().ReadImageMemory(image.side, image.colour, reinterpret_cast<long>(image.bytes.data()),
                                          static_cast<long>(image.bytes.size())));
    for (const Image& image : images) {
        SCOPED_TRACE(std::to_string(image.side) + "/" + std::to_string(image.colour));
        EXPECT_TRUE(iqa().HaveImage(image.side, image.colour));
        EXPECT_EQ(iqa().GetTestResultValue(image.side, image.colour, 0, 0), static_cast<long>(image.bytes.size()));
        EXPECT_EQ(iqa().GetTestResultValue(image.side, image.colour, 0, 1),
                  std::accumulate(image.bytes.begin(), image.bytes.end(), 0L));
    }
    // Nothing went to the other slots.
    EXPECT_FALSE(iqa().HaveImage(1, 0));
    EXPECT_FALSE(iqa().HaveImage(1, 1));
    EXPECT_FALSE(iqa().HaveImage(0, 2));
    EXPECT_EQ(iqa().GetTestResultValue(1, 0, 0, 0), 4294901760L);

    // A refused image maps to false; the library's status decides.
    std::vector<unsigned char> bytes = {1};
    EXPECT_FALSE(iqa().ReadImageMemory(2, 0, reinterpret_cast<long>(bytes.data()), 1));
    EXPECT_FALSE(iqa().ReadImageMemory(0, 5, reinterpret_cast<long>(bytes.data()), 1));

    // Colour type -2 goes to the bitonal and the grey test arrays of that side.
    ASSERT_TRUE(iqa().StartNewDocument());
    EXPECT_TRUE(iqa().ReadImageMemory(1, -2, reinterpret_cast<long>(bytes.data()), 1));
    EXPECT_TRUE(iqa().HaveImage(1, 0));
    EXPECT_TRUE(iqa().HaveImage(1, 1));
    EXPECT_FALSE(iqa().HaveImage(0, 0));

    EXPECT_TRUE(iqa().ReadImageFileEx(IQARear, IQAColor, 2, FullDir + "/libQuandorIQA.so"));
    EXPECT_TRUE(iqa().HaveImage(1, 2));
    EXPECT_FALSE(iqa().ReadImageFileEx(IQARear, IQAColor, 1, "/no/such/file"));
}

TEST_F(IqaBinding, ResultsAreMappedAsTheWrapperTableSays) {
    ASSERT_TRUE(iqa().Initialize(FullDir));

    // Status wrappers: true exactly when the library answered 0.
    EXPECT_FALSE(iqa().SetDocumentType("Check")) << "the library refuses before start-up";
    EXPECT_TRUE(iqa().ReloadOptions()) << "options are read in every state";
    EXPECT_TRUE(iqa().Startup());
    EXPECT_TRUE(iqa().SetDocumentType("Check"));
    EXPECT_EQ(iqa().GetDocumentType(), "Check");
    EXPECT_TRUE(iqa().ReloadOptions());
    EXPECT_FALSE(iqa().SetOptionFileName((home() / "missing.ini").string()));
    pellix::test::WriteFile(home() / "options.ini", "[x]\n");
    EXPECT_TRUE(iqa().SetOptionFileName((home() / "options.ini").string()));
    EXPECT_EQ(iqa().GetOptionFileName(), (home() / "options.ini").string());
    EXPECT_TRUE(iqa().SetLogOptionsFileName("IQALog.ini"));
    EXPECT_EQ(iqa().GetLogOptionsFileName(), "IQALog.ini");

    // Booleans go to the library as 1 and 0.
    EXPECT_TRUE(iqa().SetOptionValueBool("Analysis", "Enabled", true));
    EXPECT_TRUE(iqa().GetOptionValueBool("Analysis", "Enabled"));
    EXPECT_TRUE(iqa().SetOptionValueBool("Analysis", "Enabled", false));
    EXPECT_FALSE(iqa().GetOptionValueBool("Analysis", "Enabled"));
    EXPECT_TRUE(iqa().SetOptionValueInt("Analysis", "Threshold", -12345678901L));
    EXPECT_EQ(iqa().GetOptionValueInt("Analysis", "Threshold"), -12345678901L);

    // AnyTestFailed turns the library's 0 ("a test failed") into 1.
    EXPECT_EQ(iqa().AnyTestFailed(), 0);
    iqa().SetOptionValueBool("Fake", "Failed", true);
    EXPECT_EQ(iqa().AnyTestFailed(), 1);

    // Out-values keep their initial value when the library reports an error.
    EXPECT_EQ(iqa().GetTestFailureCount(0, 0, 3), 3);
    EXPECT_EQ(iqa().GetTestFailureCount(0, 0, 7), -1);
    EXPECT_EQ(iqa().GetTestResultValue(0, 0, 0, 5), 4294901760L);
    EXPECT_EQ(iqa().GetTestCount(2, 0), 0);
    EXPECT_EQ(iqa().GetTestCount(1, 1), 12);
    EXPECT_EQ(iqa().GetTestID(0, 0, 4), 1004);
    EXPECT_EQ(iqa().GetTestResultCount(0, 0, 3), 5);
    EXPECT_EQ(iqa().GetTestResultID(0, 0, 3, 2), 302);
    EXPECT_EQ(iqa().GetTestFailureID(0, 0, 3, 2), 33);
    EXPECT_EQ(iqa().GetTestTime(0, 0, 5), 45);
    EXPECT_EQ(iqa().ReadImageFile(FullDir + "/libQuandorIQA.so"), 1);
    EXPECT_EQ(iqa().ReadImageFile("/no/such/file"), 0);

    // Texts: what the library copied, and empty when it refused a text too long for the buffer.
    EXPECT_EQ(iqa().GetTestName(1, 2, 3), "test 1/2/3");
    EXPECT_EQ(iqa().GetTestName(0, 0, 99), "");
    EXPECT_EQ(iqa().GetTestResultName(0, 1, 2, 3), "result 0/1/2/3");
    EXPECT_EQ(iqa().GetTestFailureText(1, 0, 4, 5), "failure 1/0/4/5");
    EXPECT_EQ(iqa().CallPassthroughMethod("Ping(1)"), "echo Ping(1)");
    EXPECT_EQ(iqa().CallPassthroughMethod(nullptr), "no call");

    iqa().CopyImages(true);
    EXPECT_EQ(iqa().CallPassthroughMethod("CopyImages()"), "1");
    iqa().CopyImages(false);
    EXPECT_EQ(iqa().CallPassthroughMethod("CopyImages()"), "0");

    // Shutdown leaves the library loaded; Startup may follow.
    EXPECT_TRUE(iqa().Shutdown());
    EXPECT_TRUE(iqa().ApiLoaded());
    EXPECT_FALSE(iqa().SetDocumentType("Check"));
    EXPECT_TRUE(iqa().Startup());
}

TEST_F(IqaBinding, CallLogsNameSidesAndColourTypes) {
    ASSERT_TRUE(iqa().Initialize(FullDir));
    struct Case {
        long side, colour;
        std::string arguments;
    };
    const std::vector<Case> cases = {
        {0, 0, "TransportFront, ImageColorTypeBitonal"},
        {1, 1, "TransportRear, ImageColorTypeGrayscale"},
        {0, 2, "TransportFront, ImageColorTypeColor"},
        {1, 3, "TransportRear, ImageColorTypeUltraviolet"},
        {0, 4, "TransportFront, ImageColorTypeBitonalUV"},
        {0, 5, "TransportFront, ImageColorTypeGrayscaleUV"},
        {1, -1, "TransportRear, ImageColorTypeUnknown"},
        {2, 6, "Unknown value : 2, Unknown value : 6"},
        {-7, -2, "Unknown value : -7, Unknown value : -2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        iqa().GetTestFailureCount(c.side, c.colour, 3);
        std::string head = "IQADllClass::GetTestFailureCount(" + c.arguments + ", 3)";
        EXPECT_TRUE(HasLine("-> " + head)) << LogText();
        EXPECT_TRUE(HasLine("<- " + head + " returned ")) << LogText();
    }

    iqa().GetTestCount(1, 0);
    EXPECT_TRUE(HasLine("<- IQADllClass::GetTestCount(TransportRear, ImageColorTypeBitonal) returned 11"));
    iqa().GetTestFailureText(0, 1, 2, 3);
    EXPECT_TRUE(HasLine("<- IQADllClass::GetTestFailureText(TransportFront, ImageColorTypeGrayscale, 2, 3) "
                        "returned failure 0/1/2/3"));
    iqa().GetTestResultValue(0, 0, 0, 9);
    EXPECT_TRUE(HasLine("<- IQADllClass::GetTestResultValue(TransportFront, ImageColorTypeBitonal, 0, 9) "
                        "returned 4294901760"));
    iqa().HaveImage(1, 2);
    EXPECT_TRUE(HasLine("<- IQADllClass::HaveImage(TransportRear, ImageColorTypeColor) returned false"));
    iqa().AnyTestFailed();
    EXPECT_TRUE(HasLine("-> IQADllClass::AnyTestFailed()"));
    EXPECT_TRUE(HasLine("<- IQADllClass::AnyTestFailed() returned 0"));
    iqa().CallPassthroughMethod("Ping(7)");
    iqa().CallPassthroughMethod(nullptr);
    EXPECT_TRUE(HasLine("-> IQADllClass::CallPassthroughMethod(Ping(7))"));
    EXPECT_TRUE(HasLine("-> IQADllClass::CallPassthroughMethod((null))"));
    EXPECT_TRUE(HasLine("<- IQADllClass::CallPassthroughMethod(Ping(7)) :  Did not log a return."));
    EXPECT_TRUE(HasLine("<- IQADllClass::CallPassthroughMethod((null)) :  Did not log a return."));
    EXPECT_FALSE(HasLine("IQADllClass::CallPassthroughMethod(Ping(7)) returned"));

    // Wrappers that the table does not log write nothing.
    for (const char* name : {"GetTestTime", "Startup", "GetVersion", "ReadImageMemory", "GetOptionValueInt"})
        EXPECT_FALSE(HasLine(std::string("IQADllClass::") + name)) << name;
}

TEST_F(IqaBinding, AnUnloadableFirstCandidateIsReportedAndTheFallBackSearchStillRuns) {
    fs::path folder = Folder("broken");
    pellix::test::WriteFile(folder / "libQuandorIQA.so", "not a library");
    EXPECT_FALSE(iqa().Initialize(folder.string()));
    std::string candidate = (folder / "libQuandorIQA.so").string();
    EXPECT_TRUE(HasLine("ERROR: IQADllClass::InitializeLoadLibrary(" + candidate + ") Failed.  GetLastError returned "))
        << LogText();
    EXPECT_EQ(CountLines("ERROR: IQADllClass::Initialize Could not locate QuandorIQA.dll"), 1u);
    EXPECT_FALSE(iqa().ApiLoaded());
}

TEST_F(IqaBinding, ALaterInitializeReplacesTheLibraryOnlyWhenItsFolderHoldsOne) {
    ASSERT_TRUE(iqa().Initialize(FullDir));
    ASSERT_EQ(iqa().GetVersion(), "fake-full");

    // No library in the folder: the loaded one stays and is resolved again.
    EXPECT_TRUE(iqa().Initialize(Folder("nothing").string()));
    EXPECT_EQ(iqa().GetVersion(), "fake-full");
    EXPECT_FALSE(HasLine("ERROR"));

    EXPECT_TRUE(iqa().Initialize(PartialDir));
    EXPECT_EQ(iqa().GetVersion(), "fake-partial");
    EXPECT_EQ(iqa().GetTestResultValue(0, 0, 0, 0), 4294901760L);
    EXPECT_EQ(CountLines("ERROR: IQADllClass::GetTestResultValueMethod not loaded."), 1u);

    // A library file that fails to load still replaces the loaded one.
    fs::path broken = Folder("broken");
    pellix::test::WriteFile(broken / "libQuandorIQA.so", "not a library");
    EXPECT_FALSE(iqa().Initialize(broken.string()));
    EXPECT_FALSE(iqa().ApiLoaded());
    EXPECT_EQ(iqa().GetVersion(), "");
}

TEST_F(IqaBinding, AnEmptyFolderLoadsTheFileFoundInTheWorkingFolder) {
    fs::path folder = Folder("work");
    fs::copy_file(FullDir + "/libQuandorIQA.so", folder / "libQuandorIQA.so");
    {
        WorkingFolder cwd(folder);
        ASSERT_TRUE(iqa().Initialize(""));
    }
    EXPECT_EQ(iqa().GetVersion(), "fake-full");
    EXPECT_FALSE(HasLine("ERROR"));
}

TEST_F(IqaBinding, FileExistsTakesAnyKindOfEntry) {
    fs::path folder = Folder("entries");
    pellix::test::WriteFile(folder / "file", "x");
    EXPECT_TRUE(IQADllClass::FileExists(folder.string()));
    EXPECT_TRUE(IQADllClass::FileExists((folder / "file").string()));
    EXPECT_FALSE(IQADllClass::FileExists((folder / "none").string()));
    EXPECT_FALSE(IQADllClass::FileExists(""));
}
