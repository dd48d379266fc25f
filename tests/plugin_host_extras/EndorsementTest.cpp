// Endorsement through a real libPellix.so and the scripted plug-in: for each mode a plug-in can
// declare, the documents it receives at StartFeeding, at each new item, with each pocket decision
// and on its own request, compared with golden transcripts; and the application's part through
// the ReadyToSetEndorsement and SetItemOutput events.

#include "Installation.h"

#include "RingReader.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

namespace fs = std::filesystem;
using namespace pellix::test;

namespace {

const char* const DeviceConfiguration =
    "<DeviceConfiguration><General><Make>Scripted</Make><Model>Test</Model><SerialNumber>0001</SerialNumber>"
    "<MainHopperPresent>true</MainHopperPresent><FrontEndorserPresent>true</FrontEndorserPresent>"
    "<RearEndorserPresent>true</RearEndorserPresent></General>"
    "<MainHopper><HopperType>MultipleItems</HopperType></MainHopper>"
    "<FrontEndorser><MaxLines>2</MaxLines><BatchModeCapable>true</BatchModeCapable>"
    "<CurrentItemModeCapable>true</CurrentItemModeCapable><NextItemModeCapable>true</NextItemModeCapable>"
    "</FrontEndorser>"
    "<RearEndorser><MaxLines>3</MaxLines><BatchModeCapable>true</BatchModeCapable>"
    "<CurrentItemModeCapable>true</CurrentItemModeCapable><NextItemModeCapable>true</NextItemModeCapable>"
    "</RearEndorser></DeviceConfiguration>";

struct EndorsementCase {
    const char* name;
    // Steps the plug-in plays while it enables the options: its mode declarations.
    const char* declarations;
    // Steps it plays before each item (its requests for the next item's text).
    const char* perItem;
    // Generic options beyond both endorsers wanted, "Section/Key=Value" lines.
    const char* options;
    // The ReadyToSetEndorsement events, as side:mode, in order.
    const char* events;
    // Sides (1 front, 2 rear) whose batch lines the application gives a counter.
    int counterSides = 1;
    // A default endorsement position the application sets for the front before feeding (0: none).
    long frontPosition = 0;
    // A text the core's log must hold once (empty: none).
    const char* logLine = "";
};
void PrintTo(const EndorsementCase& c, std::ostream* out) { *out << c.name; }

std::string Scenario(const EndorsementCase& c) {
    std::ostringstream s;
    s << "[DeviceConfiguration]\nXml=" << DeviceConfiguration << "\n"
      << "[On EnableOptions]\nStep=State|6\n" << c.declarations << "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"
      << "[On StartFeeding]\nStep=State|7\nStep=Repeat|${arg3}|2\n" << c.perItem
      << "Step=NewItem|${arg1}|${item}\nStep=Wait|ItemCreated|${arg1}|${item}\n"
      << "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
      << "Step=Wait|ProcessItem|${arg1}\n"
      << "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
      << "Step=EndRepeat\nStep=FeedingStopped|${arg1}|${arg2}|${stopreason}\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n";
    return s.str();
}

class Endorsement : public Installation, public ::testing::WithParamInterface<EndorsementCase> {
protected:
    // What the plug-in received and answered, in order: the documents with the moments around
    // them, and the results of its endorsement callbacks.
    std::string Transcript() const {
        std::ostringstream out;
        for (const ScriptedLine& line : Record()) {
            if (line.fields.empty())
                continue;
            const std::string& what = line.fields[0];
            if (line.kind == "call" && what == "SetEndorseText")
                out << "SetEndorseText side " << line.fields.at(2) << "\n" << line.fields.at(3);
            else if (line.kind == "call" && what == "StartFeeding")
                out << "StartFeeding\n";
            else if (line.kind == "call" && (what == "ItemCreated" || what == "ProcessItem"))
                out << what << " " << (what == "ItemCreated" ? line.fields.at(2) : std::string()) << "\n";
            else if (line.kind == "host" && what.find("Endorse") != std::string::npos)
                out << what << " side " << line.fields.at(2) << " " << line.fields.back() << "\n";
        }
        return out.str();
    }
};

TEST_P(Endorsement, DocumentsFollowTheDeclaredModeAtEachMoment) {
    const EndorsementCase& c = GetParam();
    AddPlugin("Test_Scanner", Scenario(c));
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    SetOption("OptionalDevices", "NeedFrontEndorser", "true");
    SetOption("OptionalDevices", "NeedRearEndorser", "true");
    SetOptions(c.options);
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());

    // The application: fixed lines when asked for next-item or batch texts (a counter in batch
    // mode, on the sides the case names), and the current item's own lines in its SetItemOutput
    // event.
    std::mutex mutex;
    std::vector<std::string> readyToSet;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvReadyToSetEndorsement) {
            long side = static_cast<long>(param >> 32);
            long mode = static_cast<long>(param & 0xffffffffUL);
            {
                std::lock_guard<std::mutex> lock(mutex);
                readyToSet.push_back(std::to_string(side) + ":" + std::to_string(mode));
            }
            if (mode == 2)
                return; // the item's own lines come in its SetItemOutput event
            std::string first = std::string(side == 0 ? "FRONT" : "REAR") + " PAID & OK";
            api.SetFixedEndorseText(side, 1, const_cast<char*>(first.c_str()));
            if (mode == 1 && (c.counterSides & (1 << side)) != 0)
                api.SetFixedEndorseText(side, 2, const_cast<char*>("SEQ <CSN:0041,2,0>"));
            if (side == 1 && mode == 1)
                api.SetFixedEndorseText(side, 3, const_cast<char*>("BATCH END"));
        }
        if (id == EvSetItemOutput) {
            long item = 0;
            api.GetItemID(&item);
            for (long side : {0L, 1L}) {
                std::string text = "ITEM " + std::to_string(item) + (side == 0 ? " FRONT" : " REAR");
                api.SetEndorseText(side, 1, const_cast<char*>(text.c_str()));
            }
        }
    });
    if (c.frontPosition != 0) {
        ASSERT_EQ(api.SetEndorsementPosition(0, c.frontPosition), 0);
    }
    ASSERT_EQ(api.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForEvent(EvTrackIsClear));
    ASSERT_TRUE(WaitForState(4));
    OnEvent(nullptr);

    std::string golden = (fs::path(GOLDEN_DIR) / "endorsement" / (std::string(c.name) + ".txt")).string();
    EXPECT_EQ(Transcript(), ReadFile(golden)) << "golden file " << golden;
    std::string events;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& event : readyToSet)
            events += (events.empty() ? "" : " ") + event;
    }
    EXPECT_EQ(events, c.events);
    if (*c.logLine != '\0') {
        EXPECT_EQ(RingReader(m_RingName).CountLines(c.logLine), 1u) << c.logLine;
    }
}

const EndorsementCase EndorsementCases[] = {
    // Batch on both sides: one document each at StartFeeding, the raw fixed lines; the front's
    // counter line brings the details, the rear without counters reads "Batch".
    {"BatchBothSides", "Step=UseBatchEndorseMode|${arg1}|0\nStep=UseBatchEndorseMode|${arg1}|1\n", "", "",
     "0:1 1:1"},
    // Current item on the front: an announcement at StartFeeding, then each item's own lines with
    // its number after its SetItemOutput event; the position set before feeding goes with both.
    {"CurrentItemFront", "Step=UseCurrentItemEndorseMode|${arg1}|0\n", "", "", "0:2 0:2", 1, 250},
    // Next item early on both sides: StartFeeding, then rear before front at each new item, both
    // before ItemCreated.
    {"NextItemEarlyBothSides", "Step=UseNextItemEndorseMode|${arg1}|0|1\nStep=UseNextItemEndorseMode|${arg1}|1|1\n",
     "", "", "0:3 1:3 0:3 1:3 0:3 1:3"},
    // Next item late on the front with current item on the rear: with each pocket decision the
    // rear's current-item text goes first.
    {"NextItemLateFrontCurrentItemRear",
     "Step=UseNextItemEndorseMode|${arg1}|0|0\nStep=UseCurrentItemEndorseMode|${arg1}|1\n", "", "",
     "0:3 0:3 1:2 0:3 1:2"},
    // Plug-in defined on the front: the plug-in asks ahead of each item; the application is asked.
    {"PluginDefinedFront", "Step=UsePluginDefinedEndorsementMode|${arg1}|0|<Mode/>\n",
     "Step=RequestItemEndorsement|${arg1}|0|<Request/>\n", "", "0:3 0:3"},
    // Plug-in defined on the rear with batch emulated: the batch lines come once at StartFeeding,
    // and three requests ahead of each item give successive counter values without asking anyone.
    {"PluginDefinedRearEmulatingBatch", "Step=UsePluginDefinedEndorsementMode|${arg1}|1|<Mode/>\n",
     "Step=RequestItemEndorsement|${arg1}|1|<Request/>\nStep=RequestItemEndorsement|${arg1}|1|<Request/>\n"
     "Step=RequestItemEndorsement|${arg1}|1|<Request/>\n",
     "RearEndorser/EnableEmulationOfEndorserMode=true\nRearEndorser/Mode=Batch\n", "1:1", 2, 0,
     "Warning: TransportRear endorse mode NextItem declared by the plug-in differs from the mode in force OEM_Batch"},
    // A request before the mode is declared, and modes for a side the options do not want: refused,
    // nothing sent.
    {"RefusedDeclarationsAndRequests",
     "Step=RequestItemEndorsement|${arg1}|0|<Request/>\nStep=UseBatchEndorseMode|${arg1}|1\n"
     "Step=UseCurrentItemEndorseMode|${arg1}|2\n",
     "", "OptionalDevices/NeedRearEndorser=false\n", "", 1, 0,
     "TransportFront endorser not setup for plug-in defined endorsement mode. RequestItemEndorsement ignored."},
};
INSTANTIATE_TEST_SUITE_P(Modes, Endorsement, ::testing::ValuesIn(EndorsementCases),
                         [](const ::testing::TestParamInfo<EndorsementCase>& info) { return info.param.name; });

// The plug-in-defined mode a plug-in declared belongs to that plug-in: after it is unloaded, the
// plug-in of the next start-up that never declared it is refused as any undeclared request is.
TEST_F(Installation, APluginDefinedModeDeclaredBeforeARestartIsNotKeptForTheNextLoad) {
    const std::string device = std::string("[DeviceConfiguration]\nXml=") + DeviceConfiguration + "\n";
    AddPlugin("Test_Scanner", device + "[On EnableOptions]\nStep=State|6\n"
                                       "Step=UsePluginDefinedEndorsementMode|${arg1}|0|<Mode/>\n"
                                       "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    SetOption("OptionalDevices", "NeedFrontEndorser", "true");
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_EQ(api.ShutDown(), 0);
    ASSERT_TRUE(WaitForEventCount(EvShutDown, 1));

    // The plug-in loaded next declares no mode and asks for a text when it feeds.
    WriteFile(PluginRoot() / "Test_Scanner" / "Test_Scanner.plugin.scenario",
              "[General]\nRecord=" + (home() / "records" / "Test_Scanner.txt").string() + "\n" + device +
                  "[On StartFeeding]\nStep=State|7\nStep=RequestItemEndorsement|${arg1}|0|<Request/>\n"
                  "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n");
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_EQ(api.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped));
    std::vector<ScriptedLine> requests = Record("host", "RequestItemEndorsement");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.back(), "=0");
    EXPECT_TRUE(Events(EvReadyToSetEndorsement).empty());
    EXPECT_TRUE(Calls("SetEndorseText").empty());
}

// A request the plug-in's own thread makes while the driver's thread unloads the plug-in (its
// device went away) must not wait for that thread: the unloading waits for the plug-in's threads.
TEST_F(Installation, ARequestForATextWhileThePluginIsUnloadedDoesNotHoldTheShutDown) {
    AddPlugin("Test_Scanner", std::string("[DeviceConfiguration]\nXml=") + DeviceConfiguration +
                                  "\n[On EnableOptions]\nStep=State|6\n"
                                  "Step=UsePluginDefinedEndorsementMode|${arg1}|0|<Mode/>\n"
                                  "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"
                                  "[On StartFeeding]\nStep=State|7\nStep=DeviceDisconnected|${arg1}\n"
                                  "Step=RequestItemEndorsement|${arg1}|0|<Request/>\n");
    ASSERT_NO_FATAL_FAILURE(LoadLibrary());
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    SetOption("OptionalDevices", "NeedFrontEndorser", "true");
    ASSERT_NO_FATAL_FAILURE(EnableToReadyToFeed());
    ASSERT_EQ(api.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown)) << "state " << State();
    EXPECT_EQ(Events(EvIsDead).size(), 1u);
    EXPECT_EQ(State(), 0);
}

} // namespace
