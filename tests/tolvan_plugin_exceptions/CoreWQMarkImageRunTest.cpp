// A WQ:Mark's cards and pages through a copy of libPellix.so: the colour type under which the
// application finds each front image follows the card and page rows of the plug-in's image
// delivery table, not the check row; a card leaves by pocket 2.

#include "CoreFeed.h"

namespace pellix::test::tolvan {
namespace {

struct MediumCase {
    const char* name;
    uint32_t documentType; // what the device reports: 0 check, 1 card, 2 page
    std::vector<long> frontColorTypes;
    const char* pocketCall;
};
void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

class TolvanWQMarkMedia : public CoreFeed, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(TolvanWQMarkMedia, FrontImagesCarryTheColourTypesOfTheirMedium) {
    const MediumCase& c = GetParam();
    // The device fills both front image slots of a card or a page.
    ASSERT_NO_FATAL_FAILURE(Install(CoreWQmark, "value|GetDocumentType|" + std::to_string(c.documentType) +
                                                    "\nothermediaslots|3\n" +
                                                    FeedStep(StandInFeedStepWhole)));
    // Every front image wanted: the second image of a card follows its preference (grey), that of
    // a page its own (colour).
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(
        {{"OptionalDevices", "NeedImaging", "true"},
         {"OptionalDevices", "NeedFrontImage1", "true"},
         {"OptionalDevices", "NeedFrontImage2", "true"},
         {"OptionalDevices", "NeedFrontImage3", "true"}},
        {{"Image", "CardColorPreference", "grayscale"}, {"Image", "PageColorPreference", "Color"}}));
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
    const std::vector<SeenItem> seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].frontColorTypes, c.frontColorTypes);
    EXPECT_NE(Calls().find(c.pocketCall), std::string::npos) << Calls();
}

INSTANTIATE_TEST_SUITE_P(Media, TolvanWQMarkMedia,
                         ::testing::Values(MediumCase{"Card", 1, {0, 1}, "SetPocket(1, 1, 2)"},
                                           MediumCase{"Page", 2, {0, 2}, "SetPocket(1, 1, 1)"}),
                         [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
