// Image file sets through a real libPellix.so: the core writes the sets of pocketed items through
// its capture sink, unless the plug-in declares that it writes them itself; then it learns the
// set texts only through its four setters.

#include "Installation.h"

#include "TiffFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
    "</BitonalImages><GrayscaleImages><Locations>Downstream</Locations><Resolutions>100</Resolutions>"
    "<Formats>JPEG</Formats></GrayscaleImages></DeviceConfiguration>";

// The options that store front and rear image 1 in FIM and RIM.
const char* const FirstImagesStored =
    "OptionalDevices/NeedFrontImage1=true\nOptionalDevices/NeedRearImage1=true\n"
    "FrontImage1/StorageFile=FIM\nRearImage1/StorageFile=RIM\n";

class ImageFileSets : public Installation {
protected:
    // Two G4 images of the size of a check, front and rear, and a grey JPEG of the front, as files
    // the plug-in sends.
    void WriteImages() {
        auto write = [this](const char* name, const tiff::Bytes& bytes) {
            std::ofstream(home() / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        for (const char* side : {"front", "rear"}) {
            tiff::LibtiffPage page;
            page.image = tiff::MakeCheckLikeImage(1200, 540, side[0] == 'f' ? 7 : 11);
            write(side[0] == 'f' ? "front.tif" : "rear.tif", tiff::WriteWithLibtiff({page}));
        }
        tiff::JpegOptions grey;
        grey.width = 600;
        grey.height = 270;
        write("front.jpg", tiff::MakeJpeg(grey));
    }

    std::string Scenario(const std::string& general) const {
        std::ostringstream s;
        s << general << "[DeviceConfiguration]\nXml=" << ImagingConfiguration << "\n"
          << "[On StartFeeding]\nStep=State|7\nStep=Repeat|${arg3}|1\nStep=NewItem|${arg1}|${item}\n"
          << "Step=Wait|ItemCreated|${arg1}|${item}\n"
          << "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
          << "Step=Wait|ProcessItem|${arg1}\n";
        struct Image {
            const char* file;
            const char* side;
            const char* colour;
        };
        for (const Image& image : {Image{"front.tif", "Front", "Bitonal"}, Image{"rear.tif", "REAR", "Bitonal"},
                                   Image{"front.jpg", "Front", "grayscale"}}) {
            s << "Step=NewImage|${arg1}|@file:" << (home() / image.file).string()
              << "|@size|<NewImage><ItemNumber>${item}</ItemNumber><Side>" << image.side << "</Side><ColorType>"
              << image.colour << "</ColorType></NewImage>\n";
        }
        s << "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
          << "Step=EndRepeat\nStep=FeedingStopped|${arg1}|${arg2}|${stopreason}\nStep=State|6\n"
          << "Step=DeviceIsIdle|${arg1}\n";
        return s.str();
    }

    // To ReadyToFeed with the images of the options ("Section/Key=Value" lines) stored under the
    // capture root, the set folder, name and header text given in ChangeOptions.
    void Prepare(const std::string& general, const std::string& options = FirstImagesStored) {
        WriteImages();
        AddPlugin("Test_Scanner", Scenario(general));
        ASSERT_NO_FATAL_FAILURE(LoadLibrary());
        ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
        SetOption("OptionalDevices", "NeedImaging", "true");
        SetOptions(options);
        SetOption("Imaging", "RootCaptureDirectory", CaptureRoot().string());
        ASSERT_EQ(api.SetImageFileSetDirectory(const_cast<char*>("SUB")), 0);
        ASSERT_EQ(api.SetImageFileSetName(const_cast<char*>("BATCH1")), 0);
        ASSERT_EQ(api.SetImageFileSetHeaderText(const_cast<char*>("Deposit 17")), 0);
        ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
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
    ASSERT_NO_FATAL_FAILURE(Prepare("[Answers]\nPluginHandlesImageFileSets=0\n"));
    Feed(5);
    // An empty set name with no item on its way closes the set at once: its end marker is written
    // while the driver still runs.
    ASSERT_EQ(api.SetImageFileSetName(const_cast<char*>("")), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(Set(".EOF")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(fs::exists(Set(".EOF"))) << "closed before the shut-down";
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
    // The grey image the plug-in sent has no file of its own in this set.
    EXPECT_FALSE(fs::exists(Set(".FI2")));
    EXPECT_FALSE(fs::exists(Set(".RI2")));
}

struct FilesCase {
    const char* name;
    const char* options;
    std::vector<const char*> present;
    std::vector<const char*> absent;
};
void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.name; }

class StoredFiles : public ImageFileSets, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(StoredFiles, FollowTheImagesTheOptionsStore) {
    ASSERT_NO_FATAL_FAILURE(Prepare("[Answers]\nPluginHandlesImageFileSets=0\n", GetParam().options));
    Feed(2);
    ASSERT_EQ(api.ShutDown(), 0);
    ASSERT_TRUE(WaitForState(0));
    for (const char* extension : GetParam().present)
        EXPECT_TRUE(fs::exists(Set(extension))) << extension;
    for (const char* extension : GetParam().absent)
        EXPECT_FALSE(fs::exists(Set(extension))) << extension;
}

const FilesCase FilesCases[] = {
    {"GreyImageGoesToTheSecondFrontFile",
     "OptionalDevices/NeedFrontImage1=true\nFrontImage1/StorageFile=FIM\n"
     "OptionalDevices/NeedFrontImage2=true\nFrontImage2/StorageFile=FI2\n",
     {".IDX", ".FIM", ".FI2"},
     {".RIM", ".RI2"}},
    // Whatever file the options name for the second image, the grey image goes to FI2.
    {"GreyImageGoesToTheSecondFileWhateverTheOptionsCallIt",
     "OptionalDevices/NeedFrontImage1=true\nFrontImage1/StorageFile=FIM\n"
     "OptionalDevices/NeedFrontImage2=true\nFrontImage2/StorageFile=FIM\n",
     {".IDX", ".FIM", ".FI2"},
     {".RIM", ".RI2"}},
    {"ImagesWantedButNotStoredMakeNoSet",
     "OptionalDevices/NeedFrontImage1=true\nOptionalDevices/NeedRearImage1=true\n",
     {},
     {".IDX", ".FIM", ".RIM"}},
};
INSTANTIATE_TEST_SUITE_P(Options, StoredFiles, ::testing::ValuesIn(FilesCases),
                         [](const ::testing::TestParamInfo<FilesCase>& info) { return info.param.name; });

struct WriterCase {
    const char* name;
    const char* version;
    bool pluginWrites; // the plug-in is asked and says it writes the sets
};
void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class SetWriter : public ImageFileSets, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(SetWriter, IsThePluginOnlyFromInterfaceOneSixWhenItSaysSo) {
    const WriterCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(std::string("[General]\nAPIVersion=") + c.version +
                                    "\n[Answers]\nPluginHandlesImageFileSets=1\n"));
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
