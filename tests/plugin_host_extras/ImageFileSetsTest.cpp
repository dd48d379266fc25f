// Image file sets through a real libPellix.so: the core writes the sets of pocketed items through
// its capture sink, unless the plug-in declares that it writes them itself; then it learns the
// set texts only through its four setters.

#include "Installation.h"

#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

const char* const ImagingConfiguration =
    "<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model><SerialNumber>0001</SerialNumber>"
    "<MainHopperPresent>true</MainHopperPresent><FrontImagesPerDoc>2</FrontImagesPerDoc>"
    "<RearImagesPerDoc>2</RearImagesPerDoc></General>"
    "<MainHopper><HopperType>MultipleItems</HopperType></MainHopper>"
    "<BitonalImages><Locations>Downstream</Locations><Resolutions>200</Resolutions><Formats>TIFF</Formats>"
    "</BitonalImages></DeviceConfiguration>";

class ImageFileSets : public Installation {
protected:
    // Two G4 images of the size of a check, front and rear, as files the plug-in sends.
    void WriteImages() {
        for (const char* side : {"front", "rear"}) {
            tiff::LibtiffPage page;
            page.image = tiff::MakeCheckLikeImage(1200, 540, side[0] == 'f' ? 7 : 11);
            tiff::Bytes bytes = tiff::WriteWithLibtiff({page});
            fs::path file = home() / (std::string(side) + ".tif");
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
        }
    }

    std::string Scenario(const std::string& general) const {
        std::ostringstream s;
        s << general << "[DeviceConfiguration]\nXml=" << ImagingConfiguration << "\n"
          << "[On StartFeeding]\nStep=State|7\nStep=Repeat|${arg3}|1\nStep=NewItem|${arg1}|${item}\n"
          << "Step=Wait|ItemCreated|${arg1}|${item}\n"
          << "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
          << "Step=Wait|ProcessItem|${arg1}\n";
        for (const char* side : {"Front", "Rear"}) {
            s << "Step=NewImage|${arg1}|@file:" << (home() / (std::string(side[0] == 'F' ? "front" : "rear") + ".tif")).string()
              << "|@size|<NewImage><ItemNumber>${item}</ItemNumber><Side>" << side
              << "</Side><ColorType>Bitonal</ColorType></NewImage>\n";
        }
        s << "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
          << "Step=EndRepeat\nStep=FeedingStopped|${arg1}|${arg2}|${stopreason}\nStep=State|6\n"
          << "Step=DeviceIsIdle|${arg1}\n";
        return s.str();
    }

    // To ReadyToFeed with front and rear image 1 stored in FIM and RIM under the capture root,
    // the set folder, name and header text given in ChangeOptions.
    void Prepare(const std::string& general) {
        WriteImages();
        AddPlugin("Test_Scanner", Scenario(general));
        LoadLibrary();
        StartToChangeOptions();
        SetOption("OptionalDevices", "NeedImaging", "true");
        SetOption("OptionalDevices", "NeedFrontImage1", "true");
        SetOption("OptionalDevices", "NeedRearImage1", "true");
        SetOption("FrontImage1", "StorageFile", "FIM");
        SetOption("RearImage1", "StorageFile", "RIM");
        SetOption("Imaging", "RootCaptureDirectory", CaptureRoot().string());
        ASSERT_EQ(api.SetImageFileSetDirectory(const_cast<char*>("SUB")), 0);
        ASSERT_EQ(api.SetImageFileSetName(const_cast<char*>("BATCH1")), 0);
        ASSERT_EQ(api.SetImageFileSetHeaderText(const_cast<char*>("Deposit 17")), 0);
        EnableToReadyToFeed();
    }

    // Feeds the items, each given its item text in its SetItemOutput event.
    void Feed(long items) {
        OnEvent([this](long id, unsigned long) {
            if (id == EvSetItemOutput)
                api.SetImageFileSetItemText(const_cast<char*>("cheque"));
        });
        size_t before = Events(EvTrackIsClear).size();
        ASSERT_EQ(api.StartFeeding(0, items), 0);
        ASSERT_TRUE(WaitForEventCount(EvTrackIsClear, before + 1));
        ASSERT_TRUE(WaitForState(4));
        OnEvent(nullptr);
    }

    fs::path CaptureRoot() const { return home() / "capture"; }
    fs::path Set(const char* extension) const { return CaptureRoot() / "SUB" / (std::string("BATCH1") + extension); }
};

TEST_F(ImageFileSets, FivePocketedItemsMakeOneSetOfIndexFrontAndRearFiles) {
    // A plug-in of a recent interface that leaves the sets to the core.
    Prepare("[Answers]\nPluginHandlesImageFileSets=0\n");
    Feed(5);
    // An empty set name with no item on its way closes the set at once.
    ASSERT_EQ(api.SetImageFileSetName(const_cast<char*>("")), 0);
    // Shutting down writes out whatever the sink still holds.
    ASSERT_EQ(api.ShutDown(), 0);
    ASSERT_TRUE(WaitForState(0));

    // A 512-byte header and one 512-byte record per item.
    ASSERT_TRUE(fs::exists(Set(".IDX")));
    EXPECT_EQ(fs::file_size(Set(".IDX")), 512u * 6);
    std::string index = ReadFile(Set(".IDX"));
    EXPECT_EQ(index.substr(0, 10), "Deposit 17");
    EXPECT_EQ(index.substr(128, 6), "BATCH1");
    EXPECT_EQ(index.substr(136, 3), "SUB");
    // Each record carries the item's text.
    for (size_t record = 1; record <= 5; ++record)
        EXPECT_NE(index.substr(record * 512, 512).find("cheque"), std::string::npos) << "record " << record;
    EXPECT_GT(fs::file_size(Set(".FIM")), 0u);
    EXPECT_GT(fs::file_size(Set(".RIM")), 0u);
    EXPECT_FALSE(fs::exists(Set(".FI2")));
    EXPECT_FALSE(fs::exists(Set(".RI2")));
}

struct WriterCase {
    const char* name;
    const char* version;
    bool pluginWrites; // the plug-in is asked and says it writes the sets
};
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class SetWriter : public ImageFileSets, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(SetWriter, IsThePluginOnlyFromInterfaceOneSixWhenItSaysSo) {
    const WriterCase& c = GetParam();
    Prepare(std::string("[General]\nAPIVersion=") + c.version + "\n[Answers]\nPluginHandlesImageFileSets=1\n");
    Feed(2);
    ASSERT_EQ(api.ShutDown(), 0);
    ASSERT_TRUE(WaitForState(0));

    // The setters the plug-in received, in order.
    std::vector<std::string> setters;
    for (const ScriptedLine& line : Record("call")) {
        if (line.fields.at(0).rfind("SetImageFileSet", 0) == 0)
            setters.push_back(line.fields.at(0) + " " + line.fields.at(1));
    }
    if (c.pluginWrites) {
        EXPECT_EQ(setters, (std::vector<std::string>{"SetImageFileSetDirectory SUB", "SetImageFileSetName BATCH1",
                                                     "SetImageFileSetHeaderText Deposit 17",
                                                     "SetImageFileSetItemText cheque",
                                                     "SetImageFileSetItemText cheque"}));
        EXPECT_FALSE(fs::exists(CaptureRoot() / "SUB"));
    } else {
        EXPECT_TRUE(setters.empty());
        EXPECT_EQ(fs::file_size(Set(".IDX")), 512u * 3);
    }
    EXPECT_EQ(Calls("PluginHandlesImageFileSets").size(), c.pluginWrites ? 1u : 0u);
}

const WriterCase WriterCases[] = {
    {"InterfaceOneSixWritesItself", "1.6-1", true},
    {"InterfaceOneFiveIsNotAsked", "1.5-9", false},
};
INSTANTIATE_TEST_SUITE_P(Versions, SetWriter, ::testing::ValuesIn(WriterCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

} // namespace
