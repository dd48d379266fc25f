// Endorsement documents and pass-through calls as the parameters the plug-in core receives.

#include "MorrowTestSupport.h"

namespace pellix::test::morrow {
namespace {

std::string Endorse(const std::string& inner, const std::string& batch = "") {
    return "<EndorseText>" + inner + "</EndorseText>" + (batch.empty() ? "" : "<OEM_Batch_Detail><Detail1>" + batch + "</Detail1></OEM_Batch_Detail>");
}

class MorrowEndorsement : public MorrowBundleTest {
protected:
    void WithEdge(const char* printSide) {
        m_Core.Do("clear");
        ASSERT_EQ(m_Bundle->PrepareToChangeOptions(m_DeviceId.c_str()), 1);
        ASSERT_TRUE(EnableOptions({"OptionalDevices/NeedRearEndorser=True"}, {std::string("Endorser/PrintSide=") + printSide}));
        m_Core.Do("clear");
    }
    std::vector<std::string> SetEndorseText(const std::string& xml, int side = 1, bool expected = true) {
        m_Core.Do("clear");
        EXPECT_EQ(m_Bundle->SetEndorseText(m_DeviceId.c_str(), side, xml.c_str()), expected ? 1 : 0) << xml;
        return Writes();
    }
};

struct PositionCase {
    const char* printSide;
    const char* position;
    std::vector<std::string> writes;
};

TEST_F(MorrowEndorsement, ThePositionCountsFromTheEdgeTheOptionsChoseWithinThatEdgesLimit) {
    Ready({});
    const std::vector<PositionCase> cases = {
        {"TrailEdge", "30", {"222=1", "65=30"}},   {"TrailEdge", "-300", {"222=0", "65=230"}},
        {"TrailEdge", "95", {"222=1", "65=80"}},   {"LeadEdge", "100", {"222=0", "65=100"}},
        {"LeadEdge", "-100", {"222=1", "65=80"}},  {"LeadEdge", "abc", {"222=0", "65=0"}},
        {"LeadEdge", "-9223372036854775808", {"222=1", "65=80"}},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(std::string(c.printSide) + " " + c.position);
        WithEdge(c.printSide);
        std::vector<std::string> expected = c.writes;
        expected.insert(expected.end(), {"68=0", "62=\"PAID\""});
        const std::string xml = Endorse(std::string("<Position>") + c.position + "</Position><Line1>PAID</Line1>");
        EXPECT_EQ(SetEndorseText(xml), expected);
        EXPECT_EQ(SetEndorseText(xml), expected) << "the same request prints from the same edge again";
    }
    EXPECT_EQ(SetEndorseText(Endorse("<Line1>Only &amp; this</Line1>")), (std::vector<std::string>{"68=0", "62=\"Only & this\""}))
        << "without a position the edge and position stay";
    EXPECT_TRUE(SetEndorseText(Endorse("<Line1>front</Line1>"), 0, false).empty()) << "the front is not endorsed";
}

TEST_F(MorrowEndorsement, TheBatchModeSendsTheCounterTextsAndTheCounterToken) {
    Ready({});
    const std::vector<std::pair<std::string, std::string>> tokens = {{"6", "<C6>"}, {"0", "<C>"}, {"x", "<C>"}, {"", "<C>"}};
    for (const auto& [padding, token] : tokens) {
        SCOPED_TRACE(padding);
        const std::string xml = Endorse("<Mode>oem_batch</Mode><Line1>ignored</Line1>",
                                        "<PreString>No.</PreString><PostString></PostString><CurrentNumber>17</CurrentNumber>"
                                        "<Increment>1</Increment><Padding>" + padding + "</Padding>");
        EXPECT_EQ(SetEndorseText(xml),
                  (std::vector<std::string>{"68=0", "284=\"17\"", "262=0", "283=\"1\"", "62=\"No." + token + "\""}));
    }
    EXPECT_EQ(SetEndorseText(Endorse("<Mode>CurrentItem</Mode><Line1>Item</Line1>")),
              (std::vector<std::string>{"68=0", "62=\"Item\""}));
}

TEST_F(MorrowEndorsement, AnEndorsementForAnUnpoweredScannerFails) {
    Prepare();
    m_Core.Do("powerup 2");
    Connect();
    EXPECT_TRUE(SetEndorseText(Endorse("<Line1>x</Line1>"), 1, false).empty());
    EXPECT_TRUE(HasRecord("ERROR: The endorsement cannot reach the driver: the scanner is not powered up."));
}

// The driver refusing a text or a position: the endorsement is not reported as set.
TEST_F(MorrowEndorsement, AnEndorsementTheDriverRefusesFails) {
    Ready({});
    const std::string counter = Endorse("<Mode>OEM_Batch</Mode>", "<PreString>A</PreString><CurrentNumber>1</CurrentNumber>"
                                                                  "<Increment>1</Increment><Padding>0</Padding>");
    const std::vector<std::pair<long, std::string>> cases = {
        {62, Endorse("<Line1>PAID</Line1>")}, {65, Endorse("<Position>10</Position><Line1>PAID</Line1>")},
        {284, counter}, {283, counter}};
    for (const auto& [id, xml] : cases) {
        SCOPED_TRACE(id);
        m_Core.Do("refuse " + std::to_string(id) + " 5");
        SetEndorseText(xml, 1, false);
        EXPECT_TRUE(HasRecord("ERROR: Driver parameter " + std::to_string(id) + " did not reach the driver: result 5."));
        m_Core.Do("reset");
    }
    EXPECT_EQ(SetEndorseText(counter), (std::vector<std::string>{"68=0", "284=\"1\"", "262=0", "283=\"1\"", "62=\"A<C>\""}))
        << "accepted again";
}

TEST_F(MorrowEndorsement, FlushTrackConveysTheDocumentToPocketOneAndAnswersTheDriversResult) {
    Ready({});
    const std::string call =
        "<PassThroughCall><Method>flushtrack</Method><NumberOfArgs>1</NumberOfArgs><Arg1>2</Arg1></PassThroughCall>";
    m_Core.Do("clear");
    m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(), call.c_str());
    EXPECT_EQ(Writes(), (std::vector<std::string>{"176=1"}));
    ASSERT_EQ(m_Host.Count("SendPassThroughMessage"), 1u);
    const std::string answer = m_Host.Calls("SendPassThroughMessage")[0].xml;
    EXPECT_EQ(Value(answer, "/PassThroughReturn/Return"), "MSD_OK");
    EXPECT_EQ(Value(answer, "/PassThroughCall/Arg1"), "2") << "the answer still carries the call";
    EXPECT_TRUE(HasRecord("ERROR: WARNING: Pocket \"2\" is out of range; Pocket \"1\" is the only available pocket on this scanner."));
    EXPECT_TRUE(HasRecord("m_MorrowApi->msdset(MSDP_CONVEY_DOCUMENT, MSD_SORTPOCKET1)"));

    const LogMark mark = Mark();
    m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(),
                                        "<PassThroughCall><Method>FlushTrack</Method><NumberOfArgs>0</NumberOfArgs><Arg1>7</Arg1></PassThroughCall>");
    EXPECT_EQ(mark.Count("ERROR: WARNING: Pocket \"7\" is out of range; Pocket \"1\" is the only available pocket on this scanner."), 0u);
    m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(), "<PassThroughCall><Method>ClearTrack</Method></PassThroughCall>");
    EXPECT_EQ(m_Host.Count("SendPassThroughMessage"), 2u) << "an unknown method gets no answer";

    // Powered down, the answer names what the driver said.
    m_Bundle->ShutdownPlugin();
    m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(), call.c_str());
    ASSERT_EQ(m_Host.Count("SendPassThroughMessage"), 3u);
    EXPECT_EQ(Value(m_Host.Calls("SendPassThroughMessage")[2].xml, "/PassThroughReturn/Return"), "MSD_UNKNOWN");
}

struct PocketCase {
    const char* args; // the elements after the method
    const char* warnedPocket; // null: no warning
};

// Only a pocket other than exactly "1", given as an argument, is warned about; the document goes
// to pocket 1 and the call is answered in every case.
TEST_F(MorrowEndorsement, FlushTrackWarnsOnlyAboutAnArgumentOtherThanPocketOne) {
    Ready({});
    const std::vector<PocketCase> cases = {
        {"<NumberOfArgs>1</NumberOfArgs><Arg1>1</Arg1>", nullptr},
        {"<NumberOfArgs>1</NumberOfArgs><Arg1>01</Arg1>", "01"},
        {"<NumberOfArgs>2</NumberOfArgs><Arg1></Arg1>", ""},
        {"<NumberOfArgs>0</NumberOfArgs><Arg1>3</Arg1>", nullptr},
        {"<Arg1>3</Arg1>", nullptr},
    };
    const std::string warning = "ERROR: WARNING: Pocket \"";
    for (const PocketCase& c : cases) {
        SCOPED_TRACE(c.args);
        const LogMark mark = Mark();
        m_Core.Do("clear");
        const size_t answers = m_Host.Count("SendPassThroughMessage");
        const std::string call = std::string("<PassThroughCall><Method>FlushTrack</Method>") + c.args + "</PassThroughCall>";
        m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(), call.c_str());
        EXPECT_EQ(Writes(), (std::vector<std::string>{"176=1"}));
        ASSERT_EQ(m_Host.Count("SendPassThroughMessage"), answers + 1);
        EXPECT_EQ(Value(m_Host.Calls("SendPassThroughMessage").back().xml, "/PassThroughReturn/Return"), "MSD_OK");
        if (c.warnedPocket == nullptr)
            EXPECT_EQ(mark.With(warning), "");
        else
            EXPECT_EQ(mark.Count(warning + c.warnedPocket +
                                 "\" is out of range; Pocket \"1\" is the only available pocket on this scanner."),
                      1u)
                << mark.With(warning);
    }
}

} // namespace
} // namespace pellix::test::morrow
