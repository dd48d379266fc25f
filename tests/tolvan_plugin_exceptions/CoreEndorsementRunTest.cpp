// Endorsement through a copy of libPellix.so: the endorse mode the Tolvan plug-in announces for
// the rear, the lines the application gives, and what the front library is asked to print (the
// text, the font record, the stamp) or to draw into the image.

#include "CoreFeed.h"

#include <mutex>
#include <sstream>
#include <thread>

namespace pellix::test::tolvan {
namespace {

std::vector<std::string> CallsOf(const std::string& calls, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    }
    return found;
}

struct EndorseCase {
    const char* name;
    CoreDevice device;
    OptionList generic;
    OptionList driver;
    // The ReadyToSetEndorsement events of a two-item feed, as side:mode.
    const char* events;
    // The front library's print calls, in order.
    std::vector<std::string> prints;
    const char* logged = ""; // a line the plug-in logs, or empty
    long position = 0;       // the rear endorsement position the application sets (0: none)
};
void PrintTo(const EndorseCase& c, std::ostream* out) { *out << c.name; }

CoreDevice WithFeatures(CoreDevice device, const std::vector<std::pair<uint32_t, uint32_t>>& more) {
    device.features.insert(device.features.end(), more.begin(), more.end());
    return device;
}

const OptionList RearEndorser = {{"OptionalDevices", "NeedRearEndorser", "true"}};

OptionList With(OptionList base, const OptionList& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

class TolvanEndorsement : public CoreFeed, public ::testing::WithParamInterface<EndorseCase> {};

TEST_P(TolvanEndorsement, TheAnnouncedModeLinesFontAndStampReachTheFrontLibrary) {
    const EndorseCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        Install(c.device, FeedStep(StandInFeedStepWhole) + FeedStep(StandInFeedStepWhole)));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(c.generic, c.driver));
    // Fixed lines whenever the core asks for the next item's text; the item's own lines in its
    // SetItemOutput event.
    std::mutex mutex;
    std::string events;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvReadyToSetEndorsement) {
            const long side = static_cast<long>(param >> 32);
            const long mode = static_cast<long>(param & 0xffffffffUL);
            {
                std::lock_guard lock(mutex);
                events += (events.empty() ? "" : " ") + std::to_string(side) + ":" + std::to_string(mode);
            }
            if (mode != 2 && side == 1) {
                px.SetFixedEndorseText(1, 1, const_cast<char*>("PAID"));
                px.SetFixedEndorseText(1, 2, const_cast<char*>(""));
                px.SetFixedEndorseText(1, 3, const_cast<char*>("BANK  "));
            }
        }
        if (id == EvSetItemOutput) {
            long item = 0;
            px.GetItemID(&item);
            std::string text = "ITEM " + std::to_string(item);
            px.SetEndorseText(1, 1, text.data());
        }
    });
    if (c.position != 0) {
        ASSERT_EQ(px.SetEndorsementPosition(1, c.position), 0);
    }
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
    // The request for the text of the item after the last comes on the core's own thread and may
    // follow the track-clear report.
    const size_t expected = std::string(c.events).size();
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (events.size() >= expected)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    OnEvent(nullptr);
    EXPECT_EQ(events, c.events);
    const std::string calls = Calls();
    std::vector<std::string> prints = CallsOf(calls, "SendPrinterData(");
    for (const std::string& line : CallsOf(calls, "SetVirtualEndorsement("))
        prints.push_back(line);
    EXPECT_EQ(prints, c.prints) << calls;
    if (*c.logged != '\0') {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

const std::string Stamp = "/stamps/rear.bmp";

INSTANTIATE_TEST_SUITE_P(
    Modes, TolvanEndorsement,
    ::testing::Values(
        // A fast Scryon X without the Dotrix endorser: the next item's text, asked for ahead of
        // each item and sent at the feeding start and with each item; the font as the options give
        // it, within its bounds; the stamp goes with the first print only.
        EndorseCase{"NextItemInkJetWithFontAndStamp",
                    CoreScryonX,
                    With(RearEndorser, {{"OptionalDevices", "NeedRearStamp", "true"},
                                        {"RearStamp", "StampFile1", Stamp},
                                        {"RearStamp", "StaticPosition", "7"}}),
                    {{"SkApiFont", "Height", "40"},
                     {"SkApiFont", "Weight", "BOLD"},
                     {"SkApiFont", "Italic", "true"},
                     {"SkApiFont", "CharacterSet", "thai"},
                     {"SkApiFont", "CharacterFamily", "Swiss"},
                     {"SkApiFont", "FontFaceName", "Courier"},
                     {"Inkjet", "EndorsementOffset", "25"}},
                    "1:3 1:3 1:3",
                    {"SendPrinterData(1, 0, Font(12, 0, 1, 1, 0, 11, 4, Courier), PAID\\n\\nBANK, 25, " + Stamp + ", 7, 0)",
                     "SendPrinterData(1, 0, Font(12, 0, 1, 1, 0, 11, 4, Courier), PAID\\n\\nBANK, 25, (null), 0, 0)",
                     "SendPrinterData(1, 0, Font(12, 0, 1, 1, 0, 11, 4, Courier), PAID\\n\\nBANK, 25, (null), 0, 0)"}},
        // With the Dotrix endorser each item is printed with its own lines in current-item mode.
        EndorseCase{"CurrentItemDotrix",
                    WithFeatures(CoreScryonX, {{36, 1}}),
                    RearEndorser,
                    {{"Inkjet", "UseDotrixEndorse", "true"}},
                    "1:2 1:2",
                    {"SendPrinterData(1, 0, Font(12, 0, 0, 0, 0, 3, 0, Helvetica), ITEM 1, 0, (null), 0, 0)",
                     "SendPrinterData(1, 0, Font(12, 0, 0, 0, 0, 3, 0, Helvetica), ITEM 2, 0, (null), 0, 0)"}},
        // A negative position prints from the trailing edge at its magnitude.
        EndorseCase{"NextItemFromTheTrailingEdge",
                    CoreScryonX,
                    RearEndorser,
                    {},
                    "1:3 1:3 1:3",
                    {"SendPrinterData(1, 0, Font(12, 0, 0, 0, 0, 3, 0, Helvetica), PAID\\n\\nBANK, 30, (null), 0, 0)",
                     "SendPrinterData(1, 0, Font(12, 0, 0, 0, 0, 3, 0, Helvetica), PAID\\n\\nBANK, 30, (null), 0, 0)",
                     "SendPrinterData(1, 0, Font(12, 0, 0, 0, 0, 3, 0, Helvetica), PAID\\n\\nBANK, 30, (null), 0, 0)"},
                    "",
                    -30},
        // A Q:Mark's electronic endorser draws the text into the image; the Q:Mark endorses one
        // line.
        EndorseCase{"QmarkVirtual",
                    CoreQmark,
                    With(RearEndorser, {{"RearEndorser", "Type", "Electronic"}}),
                    {},
                    "1:3 1:3 1:3",
                    {"SetVirtualEndorsement(1, 0, PAID, (null), 0)", "SetVirtualEndorsement(1, 0, PAID, (null), 0)",
                     "SetVirtualEndorsement(1, 0, PAID, (null), 0)"}},
        // A Q:Mark prints nothing.
        EndorseCase{"QmarkPhysical",
                    CoreQmark,
                    RearEndorser,
                    {},
                    "1:3 1:3 1:3",
                    {},
                    "Q:Mark and WQ:Mark do not support physical endorsement. Returning."}),
    [](const ::testing::TestParamInfo<EndorseCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
