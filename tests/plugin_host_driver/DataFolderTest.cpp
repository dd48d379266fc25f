// Where a plug-in keeps its data, by the folder the core library is installed in.

#include "HostFixture.h"

#include "Util/XmlFileInfo.h"

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

struct FolderCase {
    const char* name;
    const char* coreFolder;       // below the install folder
    bool applicationTransportInfo; // the application names TransportInfo.ini in HOME/app-data
    // The data folder expected, from HOME and the plug-in's folder.
    fs::path (*expected)(const fs::path& home, const fs::path& pluginFolder);
};

// Test names and messages show the case by its name.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

fs::path Default(const fs::path& home, const fs::path&) { return home / ".Quandor/Pellix/Scanner_Plug-ins/TestScanner"; }

const FolderCase FolderCases[] = {
    {"Default", "install/lib", false, Default},
    {"Fennimore", "Fennimore/lib", false,
     [](const fs::path& home, const fs::path&) { return home / "Harrowby/Tessel/Pellix/Scanner Plug-ins"; }},
    {"WordsAreCaseSensitive", "fennimore/lantrove/lib", false, Default},
    {"KelvixWithTheApplicationsTransportInfo", "Kelvix/lib", true,
     [](const fs::path& home, const fs::path&) { return home / "app-data"; }},
    {"KelvixAloneChangesNothing", "Kelvix/lib", false, Default},
    {"Lantrove", "Lantrove/lib", false, [](const fs::path&, const fs::path& plugin) { return plugin; }},
    {"LantroveOverridesFennimore", "Fennimore/Lantrove/lib", false,
     [](const fs::path&, const fs::path& plugin) { return plugin; }},
};

class DataFolder : public HostFixture, public ::testing::WithParamInterface<FolderCase> {
protected:
    fs::path CoreFolder() const override { return m_Installs / GetParam().coreFolder; }
};

TEST_P(DataFolder, FollowsTheRulesOfTheCoreLibrarysFolder) {
    const FolderCase& c = GetParam();
    fs::path bundle = AddPlugin("Scripted", "TestScanner");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    if (c.applicationTransportInfo) {
        fs::create_directories(home() / "app-data");
        std::string file = (home() / "app-data" / "TransportInfo.ini").string();
        ASSERT_EQ(px.SetTransportInfoFileName(file.data()), 0);
    }
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions));

    fs::path expected = c.expected(home(), bundle.parent_path());
    std::vector<ScriptedLine> initialize = Record("TestScanner", "call", "InitializePlugin");
    ASSERT_EQ(initialize.size(), 1u);
    XmlFileInfo document;
    document.Read(initialize[0].fields.at(1));
    EXPECT_EQ(document.GetValue("/InitializePlugin/LocalDataDirectory", true), expected.string());
    EXPECT_TRUE(fs::is_regular_file(expected / "TransportInfo.ini"));
    EXPECT_TRUE(fs::is_regular_file(expected / "GenericOptions.ini"));
}

INSTANTIATE_TEST_SUITE_P(Installations, DataFolder, ::testing::ValuesIn(FolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

} // namespace
