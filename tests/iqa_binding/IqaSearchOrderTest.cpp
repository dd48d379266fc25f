// Where the binding looks when the given folder holds no library: beside the core, then in the
// core's "IQA" folder. This program stands in for the core: the build lays stand-in libraries out
// beside it, and EXPECTED_VERSION names the copy that must be found.

#include "IqaTestSupport.h"

namespace fs = std::filesystem;
using pellix::test::IqaBindingFixture;
using pellix::test::WorkingFolder;

// The suite is named after the layout the program stands in (SEARCH_SUITE).
using SEARCH_SUITE = IqaBindingFixture;

TEST_F(SEARCH_SUITE, AFolderWithoutTheLibraryFallsBackToTheCoresFolders) {
    ASSERT_TRUE(iqa().Initialize(Folder("empty").string()));
    EXPECT_EQ(iqa().GetVersion(), EXPECTED_VERSION);
    EXPECT_FALSE(HasLine("ERROR")) << LogText();
}

TEST_F(SEARCH_SUITE, AMissingFolderFallsBackToTheCoresFolders) {
    ASSERT_TRUE(iqa().Initialize((home() / "no" / "such" / "folder").string()));
    EXPECT_EQ(iqa().GetVersion(), EXPECTED_VERSION);
}

TEST_F(SEARCH_SUITE, AnEmptyFolderLooksInTheWorkingFolderThenInTheCoresFolders) {
    WorkingFolder cwd(Folder("work"));
    ASSERT_TRUE(iqa().Initialize(""));
    EXPECT_EQ(iqa().GetVersion(), EXPECTED_VERSION);
}

TEST_F(SEARCH_SUITE, AnUnloadableLibraryInTheGivenFolderIsReportedAndTheFallBackLoads) {
    fs::path folder = Folder("broken");
    pellix::test::WriteFile(folder / "libQuandorIQA.so", "not a library");
    ASSERT_TRUE(iqa().Initialize(folder.string()));
    EXPECT_EQ(iqa().GetVersion(), EXPECTED_VERSION);
    EXPECT_EQ(CountLines("ERROR: IQADllClass::InitializeLoadLibrary(" + (folder / "libQuandorIQA.so").string() +
                         ") Failed.  GetLastError returned "),
              1u)
        << LogText();
}
