// Which images the Tolvan plug-in asks the device for and how it hands them to the core: the Q:Mark
// layout of one image for the pocket decision and the same image again after the franking, and the
// TIFF wrapping of a wQ:Mark's card and page images by their own format options. Each document is
// fed through the bundle as the core feeds it, with the core's answers given at once.

#include "TiffFixtures.h"
#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace pellix::test::tolvan {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

// The JPEG stream the double makes for a document.
Bytes DoubleJpeg(uint32_t document, int components) {
    tiff::JpegOptions options;
    options.width = 64 + 8 * (document % 4);
    options.height = 32;
    options.components = components;
    return tiff::MakeJpeg(options);
}

Bytes DoubleBitonal(uint32_t document) {
    tiff::LibtiffPage page;
    page.image = tiff::MakeCheckLikeImage(320, 144, document);
    return tiff::WriteWithLibtiff({page});
}

// How an image reaches the core.
enum class Form { Bitonal, Jpeg, TiffGrey, TiffColour };

struct Expected {
    std::string side;
    std::string colorType;
    Form form;
    bool withDecision; // handed over before the pocket decision
    bool operator==(const Expected&) const = default;
};

void PrintTo(const Expected& e, std::ostream* out) {
    static const char* const forms[] = {"bitonal", "JPEG", "TIFF-wrapped grey", "TIFF-wrapped colour"};
    *out << e.side << " " << e.colorType << " " << forms[static_cast<int>(e.form)]
         << (e.withDecision ? " before the decision" : " after the decision");
}

// The form of the bytes the core received for document `document`, judged against what the double
// made: its bitonal TIFF, or its JPEG as made or unchanged behind a TIFF header.
Form FormOf(const Bytes& bytes, uint32_t document) {
    if (bytes == DoubleBitonal(document))
        return Form::Bitonal;
    const Bytes jpeg = DoubleJpeg(document, 1);
    if (bytes == jpeg)
        return Form::Jpeg;
    tiff::LibtiffTags tags;
    std::string error;
    EXPECT_TRUE(tiff::ReadTagsWithLibtiff(bytes, tags, error)) << error;
    EXPECT_EQ(tags.compression, 6);
    EXPECT_EQ(tags.bitsPerSample, 8);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), jpeg.begin(), jpeg.end()), bytes.end())
        << "the JPEG stream unchanged";
    EXPECT_EQ(tags.stripByteCounts, std::vector<uint64_t>{jpeg.size()});
    return tags.samplesPerPixel == 3 ? Form::TiffColour : Form::TiffGrey;
}

std::string Generic(const std::vector<const char*>& optionalDevices, bool decisionImages) {
    std::string xml = "<GenericOptions><OptionalDevices><NeedImaging>true</NeedImaging>";
    for (const char* name : optionalDevices)
        xml += std::string("<") + name + ">true</" + name + ">";
    xml += "</OptionalDevices>";
    if (decisionImages)
        xml += "<Imaging><ImagesNeededToMakePocketDecision>true</ImagesNeededToMakePocketDecision></Imaging>";
    return xml + "</GenericOptions>";
}

class TolvanImageLayout : public TolvanBundleTest {
protected:
    // Connected and configured, its options enabled.
    void Start(const char* serial, int32_t type, const std::vector<std::pair<uint32_t, uint32_t>>& features,
               const std::string& generic, const std::string& unique) {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
        m_Serial = serial;
        Prepare();
        m_Control.AddListEntry(serial, type);
        for (const auto& [feature, value] : features)
            m_Control.SetFeature(feature, value);
        StartToConnected();
        DeviceConfiguration(serial);
        const std::string uniqueXml = "<UniqueOptions>" + unique + "</UniqueOptions>";
        ASSERT_EQ(m_Bundle->EnableOptions(serial, generic.c_str(), uniqueXml.c_str()), 1);
        ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1)) << RecordsWith("ERROR");
    }

    // One document fed from the main hopper; the core's answers come at once, pocket 1.
    void FeedOne() {
        m_Host.SetReaction([this](const HostCall& call) {
            if (call.name == "NewItem") {
                m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
            } else if (call.name == "EndOfUpstreamData") {
                const std::string instructions =
                    "<ItemProcessInstructions><ItemNumber>" + Value(call.xml, "/ItemUpstreamData/ItemNumber") +
                    "</ItemNumber><TargetLogicalPocket>1</TargetLogicalPocket><FrontStampPosition>0"
                    "</FrontStampPosition></ItemProcessInstructions>";
                m_Bundle->ProcessItem(call.deviceId.c_str(), instructions.c_str());
            } else if (call.name == "ItemFinished") {
                m_Bundle->ItemCompleted(call.deviceId.c_str(),
                                        std::atoi(Value(call.xml, "/ItemFinishedData/ItemNumber").c_str()));
            }
        });
        m_Control.AddDocument(":1:", 'E');
        ASSERT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 1), 1);
        ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1)) << RecordsWith("ERROR");
        ASSERT_TRUE(m_Host.WaitForCount("ItemFinished", 1));
        ASSERT_TRUE(m_Host.Drain());
        ASSERT_EQ(m_Control.WaitIdle(10000), 1);
        int handedOut = 0, freed = 0, bad = 0;
        m_Control.FreeStats(&handedOut, &freed, &bad);
        EXPECT_EQ(freed, handedOut);
        EXPECT_EQ(bad, 0);
    }

    // Every image the core received for document 1, in order.
    std::vector<Expected> Delivered() {
        std::vector<Expected> delivered;
        bool decided = false;
        for (const HostCall& call : m_Host.Calls()) {
            if (call.name == "EndOfUpstreamData")
                decided = true;
            if (call.name != "NewImage")
                continue;
            EXPECT_EQ(Value(call.xml, "/NewImage/ItemNumber"), "1");
            const std::string side = Value(call.xml, "/NewImage/Side");
            const std::string colorType = Value(call.xml, "/NewImage/ColorType");
            const char* sides[] = {"Front", "Rear"};
            const char* types[] = {"Bitonal", "Grayscale", "Color"};
            const auto s = std::find(std::begin(sides), std::end(sides), side);
            const auto t = std::find(std::begin(types), std::end(types), colorType);
            EXPECT_TRUE(s != std::end(sides) && t != std::end(types)) << side << " " << colorType;
            if (s == std::end(sides) || t == std::end(types))
                continue;
            delivered.push_back({*s, *t, FormOf(call.bytes, 1), !decided});
        }
        return delivered;
    }

    std::string LastCall(const std::string& name) {
        const std::string calls = m_Control.CallText();
        const size_t at = calls.rfind(name + "(");
        return at == std::string::npos ? std::string() : calls.substr(at, calls.find('\n', at) - at);
    }

    std::string m_Serial;
};

// ---------------------------------------------------------------------------------------------
// The Q:Mark's image for the decision and after the franking

const std::vector<std::pair<uint32_t, uint32_t>> QmarkFeatures = {{0, 3}, {5, 60}, {8, 1}, {13, 1},
                                                                  {17, 1}, {23, 1}, {34, 2}};

struct LayoutCase {
    const char* name;
    std::vector<const char*> flags;
    bool decisionImages;
    std::string unique;
    _ImageProperties front1, front2;
    std::vector<Expected> delivered;
    const char* franking; // the franking call, or empty
    const char* logged;  // a line the set-up logs, or empty
};
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

std::string Fields(const _ImageProperties& i) {
    return "Format " + std::to_string(i.Format) + " Paging " + std::to_string(i.Paging) + " Resolution " +
           std::to_string(i.Resolution) + " ColorDepth " + std::to_string(i.ColorDepth) + " Threshold " +
           std::to_string(i.Threshold);
}

class QmarkDecisionAndFranking : public TolvanImageLayout, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(QmarkDecisionAndFranking, OneImageGoesBeforeTheDecisionAndAgainAfterTheFranking) {
    const LayoutCase& c = GetParam();
    Start("QM00000002", 2, QmarkFeatures, Generic(c.flags, c.decisionImages), c.unique);
    FeedOne();
    DeviceParameters sent{};
    ASSERT_EQ(m_Control.LastDeviceParameters(&sent), 1);
    EXPECT_EQ(Fields(sent.ImagePropertiesFront1), Fields(c.front1));
    EXPECT_EQ(Fields(sent.ImagePropertiesFront2), Fields(c.front2));
    EXPECT_EQ(Delivered(), c.delivered);
    EXPECT_EQ(LastCall("EnableFranking"), c.franking);
    if (*c.logged != '\0') {
        EXPECT_FALSE(RecordsWith(c.logged).empty()) << c.logged;
    }
}

constexpr uint32_t Decision = 0x20000;
constexpr uint32_t Final = 0x10000;
const _ImageProperties Bitonal{1, 0, 200, 256, 3};
const _ImageProperties Grey{2, 0, 100, 256, 75};
_ImageProperties Flagged(_ImageProperties image, uint32_t flag) {
    image.Format |= flag;
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QmarkDecisionAndFranking,
    ::testing::Values(
        LayoutCase{"BitonalForTheDecisionAndAfterTheFranking",
                   {"NeedFrontImage1", "NeedFrontStamp"},
                   true,
                   "",
                   Flagged(Bitonal, Decision),
                   Flagged(Bitonal, Final),
                   {{"Front", "Bitonal", Form::Bitonal, true}, {"Front", "Bitonal", Form::Bitonal, false}},
                   "EnableFranking(1, 0, 10)",
                   ""},
        LayoutCase{"GreyForTheDecisionAndAfterTheFrankingWrappedBothTimes",
                   {"NeedFrontImage2", "NeedFrontStamp"},
                   true,
                   "<Image><DecisionImageType>grayscale</DecisionImageType></Image>",
                   Flagged(Grey, Decision),
                   Flagged(Grey, Final),
                   {{"Front", "Grayscale", Form::TiffGrey, true}, {"Front", "Grayscale", Form::TiffGrey, false}},
                   "EnableFranking(1, 0, 10)",
                   ""},
        LayoutCase{"BitonalAndGreyAskedForKeepOnlyTheBitonal",
                   {"NeedFrontImage1", "NeedFrontImage2", "NeedFrontStamp"},
                   true,
                   "",
                   Flagged(Bitonal, Decision),
                   Flagged(Bitonal, Final),
                   {{"Front", "Bitonal", Form::Bitonal, true}, {"Front", "Bitonal", Form::Bitonal, false}},
                   "EnableFranking(1, 0, 10)",
                   "ERROR: Due to a limitation of ScryonAPI we can only configure one image for decision and "
                   "franking.  Front Bitonal image will be configured"},
        LayoutCase{"WithoutTheStampOnlyTheDecisionImage",
                   {"NeedFrontImage1"},
                   true,
                   "",
                   Flagged(Bitonal, Decision),
                   {},
                   {{"Front", "Bitonal", Form::Bitonal, true}},
                   "",
                   ""},
        LayoutCase{"WithoutDecisionImagesOnlyTheImageAfterTheFranking",
                   {"NeedFrontImage1", "NeedFrontStamp"},
                   false,
                   "",
                   Flagged(Bitonal, Final),
                   {},
                   {{"Front", "Bitonal", Form::Bitonal, false}},
                   "EnableFranking(1, 0, 10)",
                   ""},
        LayoutCase{"FinalImageNoneKeepsTheDecisionImageOnly",
                   {"NeedFrontImage1", "NeedFrontStamp"},
                   true,
                   "<Image><FinalImage>None</FinalImage></Image>",
                   Flagged(Bitonal, Decision),
                   {},
                   {{"Front", "Bitonal", Form::Bitonal, true}},
                   "EnableFranking(1, 0, 10)",
                   ""}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Card and page images of a wQ:Mark

const std::vector<std::pair<uint32_t, uint32_t>> WQmarkFeatures = {{0, 4},  {5, 30}, {9, 1}, {17, 1},
                                                                   {18, 1}, {34, 2}, {49, 1}};

struct MediumCase {
    const char* name;
    uint32_t documentType; // 0 check, 1 card, 2 and above page
    std::vector<const char*> flags;
    bool decisionImages;
    std::string unique;
    std::vector<Expected> delivered;
};
void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

class WQmarkCardsAndPages : public TolvanImageLayout, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(WQmarkCardsAndPages, AreWrappedInTiffWhenTheirOwnFormatOptionSaysSo) {
    const MediumCase& c = GetParam();
    Start("WQ00000003", 3, WQmarkFeatures, Generic(c.flags, c.decisionImages), c.unique);
    m_Control.SetValue("GetDocumentType", c.documentType);
    FeedOne();
    EXPECT_EQ(Delivered(), c.delivered);
}

std::string Format(const char* section, const char* value) {
    return std::string("<") + section + "><ImageFormat>" + value + "</ImageFormat></" + section + ">";
}

INSTANTIATE_TEST_SUITE_P(
    Table, WQmarkCardsAndPages,
    ::testing::Values(
        MediumCase{"ACheckGreyImageIsWrappedByTheChecksDefault",
                   0,
                   {"NeedFrontImage2"},
                   false,
                   "",
                   {{"Front", "Grayscale", Form::TiffGrey, false}}},
        MediumCase{"ACardGreyImageComesAsMadeByDefault",
                   1,
                   {"NeedFrontImage2"},
                   false,
                   "",
                   {{"Front", "Grayscale", Form::Jpeg, false}}},
        MediumCase{"ACardGreyImageIsWrappedWhenItsFormatIsTiffInAnyCase",
                   1,
                   {"NeedFrontImage2"},
                   false,
                   Format("Image.Front.Grayscale.Card", "tiff"),
                   {{"Front", "Grayscale", Form::TiffGrey, false}}},
        MediumCase{"ACardIgnoresThePagesFormat",
                   1,
                   {"NeedFrontImage2"},
                   false,
                   Format("Image.Front.Grayscale.Page", "TIFF"),
                   {{"Front", "Grayscale", Form::Jpeg, false}}},
        MediumCase{"APageGreyImageIsWrappedByThePageFormat",
                   2,
                   {"NeedFrontImage2"},
                   false,
                   Format("Image.Front.Grayscale.Page", "TIFF"),
                   {{"Front", "Grayscale", Form::TiffGrey, false}}},
        MediumCase{"APageIgnoresTheCardsFormat",
                   2,
                   {"NeedFrontImage2"},
                   false,
                   Format("Image.Front.Grayscale.Card", "TIFF"),
                   {{"Front", "Grayscale", Form::Jpeg, false}}},
        MediumCase{"AnyLaterDocumentTypeIsAPage",
                   5,
                   {"NeedFrontImage2"},
                   false,
                   Format("Image.Front.Grayscale.Page", "Tiff"),
                   {{"Front", "Grayscale", Form::TiffGrey, false}}},
        MediumCase{"ACardRearGreyImageIsWrappedByTheRearFormat",
                   1,
                   {"NeedRearImage2"},
                   false,
                   Format("Image.Rear.Grayscale.Card", "TIFF") + Format("Image.Front.Grayscale.Card", "JPEG"),
                   {{"Rear", "Grayscale", Form::TiffGrey, false}}},
        MediumCase{"ACardBitonalImageIsNeverWrapped",
                   1,
                   {"NeedFrontImage1"},
                   false,
                   Format("Image.Front.Grayscale.Card", "TIFF") + Format("Image.Front.Color.Card", "TIFF"),
                   {{"Front", "Bitonal", Form::Bitonal, false}}},
        // The device's second front image is the colour image of a card; the wrapping follows the
        // card's colour format with three samples.
        MediumCase{"ACardColourImageIsWrappedWithThreeSamples",
                   1,
                   {"NeedFrontImage2", "NeedFrontImage3", "NeedFrontStamp"},
                   true,
                   Format("Image.Front.Color.Card", "Tiff"),
                   {{"Front", "Grayscale", Form::Jpeg, true}, {"Front", "Color", Form::TiffColour, false}}},
        MediumCase{"ACardColourImageComesAsMadeByDefault",
                   1,
                   {"NeedFrontImage2", "NeedFrontImage3", "NeedFrontStamp"},
                   true,
                   "",
                   {{"Front", "Grayscale", Form::Jpeg, true}, {"Front", "Color", Form::Jpeg, false}}}),
    [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
