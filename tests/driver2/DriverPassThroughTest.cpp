// Pass-through: property reads and writes as method calls, the splitting of call texts, the core's
// two internal methods with the access code that must never reach the log, the base's own
// "SetPageCount", and the pass-through event.

#include "OwnDriverTest.h"

#include <fstream>
#include <iterator>
#include <set>

namespace pellix::test {
namespace {

using Arguments = std::vector<std::string>;

// Stands where the plug-in host's override stands: records what reaches the name-and-list form
// and answers a set text for one method; everything else goes to the base.
class PassThroughDriver : public TestDriver {
public:
    using PellixDriverBase::CallPassthroughMethod;
    using PellixDriverBase::m_bSuppressAllDialogs;

    std::string answeredMethod;
    std::string answer;
    std::vector<std::pair<std::string, Arguments>> calls;

    std::string CallPassthroughMethod(std::string& method, Arguments& arguments,
                                      bool* notSupported) override {
        calls.emplace_back(method, arguments);
        if (!answeredMethod.empty() && method == answeredMethod)
            return answer;
        return PellixDriverBase::CallPassthroughMethod(method, arguments, notSupported);
    }
};

// An application that answers the pass-through event with a set skip flag.
class PassThroughApplication : public RecordingApplication {
public:
    bool skip = false;
    std::vector<std::pair<std::string, std::string>> received;

    void OnTransportPassThroughEvent(const char* name, const char* arguments, bool* result) override {
        received.emplace_back(name ? name : "(null)", arguments ? arguments : "(null)");
        if (result)
            *result = skip;
    }
};

class DriverPassThroughTest : public OwnDriverTest<PassThroughDriver, PassThroughApplication> {
protected:
    void SetUp() override {
        OwnDriverTest::SetUp();
        pass = &Own();
    }

    // What reached the name-and-list form last.
    std::pair<std::string, Arguments> LastCall() {
        return pass->calls.empty() ? std::pair<std::string, Arguments>{} : pass->calls.back();
    }

    // Every byte of the ring's shared-memory segment, stale slots included.
    std::string RingSegmentBytes() {
        std::string bytes;
        for (const std::string& name : {"Global\\" + RingName(), RingName()}) {
            std::ifstream in("/dev/shm/" + name, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return bytes;
    }

    PassThroughDriver* pass = nullptr;
};

TEST_F(DriverPassThroughTest, PropertyReadsAndWritesBecomeMethodCalls) {
    struct Case {
        const char* name;
        std::function<void(PassThroughDriver&)> call;
        std::string callText;
        std::string method;
        Arguments arguments;
    };
    const Case cases[] = {
        {"read Model",
         [](PassThroughDriver& d) { d.GetPassthroughProperty("Model"); },
         "GetModel",
         "GetModel",
         {}},
        {"read GetModel",
         [](PassThroughDriver& d) { d.GetPassthroughProperty("GetModel"); },
         "GetModel",
         "GetModel",
         {}},
        {"read Ge", [](PassThroughDriver& d) { d.GetPassthroughProperty("Ge"); }, "GetGe", "GetGe", {}},
        {"read getFoo",
         [](PassThroughDriver& d) { d.GetPassthroughProperty("getFoo"); },
         "GetgetFoo",
         "GetgetFoo",
         {}},
        {"read with its own arguments",
         [](PassThroughDriver& d) { d.GetPassthroughProperty("Lamp(2)"); },
         "GetLamp(2)",
         "GetLamp",
         {"2"}},
        {"write Speed 3",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("Speed", "3"); },
         "SetSpeed(3)",
         "SetSpeed",
         {"3"}},
        {"write SetSpeed empty",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("SetSpeed", ""); },
         "SetSpeed()",
         "SetSpeed",
         {}},
        {"write Speed(fast) 3",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("Speed(fast)", "3"); },
         "SetSpeed(fast,3)",
         "SetSpeed",
         {"fast", "3"}},
        {"write Speed() 3",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("Speed()", "3"); },
         "SetSpeed(3)",
         "SetSpeed",
         {"3"}},
        {"write Foo(a 1, the list not closed",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("Foo(a", "1"); },
         "SetFoo(a,1)",
         "SetFoo",
         {"a", "1"}},
        {"write a quoted value",
         [](PassThroughDriver& d) { d.SetPassthroughProperty("Text", "\"a, b\""); },
         "SetText(\"a, b\")",
         "SetText",
         {"a, b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        c.call(*pass);
        EXPECT_TRUE(HasLine("-> PellixDriverBase::CallPassthroughMethod(" + c.callText + ")")) << LogText();
        EXPECT_EQ(LastCall().first, c.method);
        EXPECT_EQ(LastCall().second, c.arguments);
    }
    // The property operations log the name as given, before the prefix.
    EXPECT_TRUE(HasLine("-> PellixDriverBase::SetPassthroughProperty(Text, \"a, b\")")) << LogText();
}

TEST_F(DriverPassThroughTest, CallTextsSplitIntoTheMethodNameAndItsArguments) {
    struct Case {
        std::string callText;
        std::string method;
        Arguments arguments;
    };
    const Case cases[] = {
        {"Foo( a , \"b, c\" ,, d )", "Foo", {"a", "b, c", "d"}},
        {"  Foo  ", "Foo", {}},
        {" \tFoo\n(x)", "Foo", {"x"}},
        {"Foo(\"x", "Foo", {"x"}},
        {"Foo(\"\"\"x)", "Foo", {"", "x"}},
        {"Foo(a,,b)", "Foo", {"a", "b"}},
        {"Foo(a\"b, c)", "Foo", {"a\"b", "c"}},
        {"Foo( \"\" , x)", "Foo", {"", "x"}},
        {"Foo(\" keep \")", "Foo", {" keep "}},
        {"Foo(a) tail", "Foo", {"a"}},
        {"Foo(a, (b))", "Foo", {"a", "(b)"}},
        {"Foo(\tx\t )", "Foo", {"\tx\t"}},
        {"Foo()", "Foo", {}},
        {"Foo(,,)", "Foo", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callText);
        EXPECT_EQ(pass->GetMethodNameFromString(c.callText), c.method);
        bool notSupported = false;
        pass->CallPassthroughMethod(c.callText, &notSupported);
        EXPECT_TRUE(notSupported);
        EXPECT_EQ(LastCall().first, c.method);
        EXPECT_EQ(LastCall().second, c.arguments);
    }
}

TEST_F(DriverPassThroughTest, ANameNobodyAnswersGetsTheNotSupportedTextAndTheFlag) {
    bool notSupported = false;
    EXPECT_EQ(pass->CallPassthroughMethod("Lamp(on)", &notSupported),
              "Passthrough property/method \"Lamp\" is not supported.");
    EXPECT_TRUE(notSupported);
    EXPECT_TRUE(
        HasLine("ERROR: CallPassthroughMethod()Passthrough property/method \"Lamp\" is not supported."));
    EXPECT_EQ(pass->CallPassthroughMethod("Lamp(on)", nullptr),
              "Passthrough property/method \"Lamp\" is not supported.");
    EXPECT_FALSE(pass->SetPassthroughProperty("Lamp", "on"));
    EXPECT_TRUE(HasLine("<- PellixDriverBase::SetPassthroughProperty(Lamp, on) returned false"));
}

TEST_F(DriverPassThroughTest, AWrittenPropertyFailsOnlyWhenNotSupportedOrAnsweredWithZero) {
    struct Case {
        std::string answer;
        bool result;
    };
    const Case cases[] = {{"0", false}, {"00", true}, {"false", true}, {"", true}, {"OK", true}};
    pass->answeredMethod = "SetSpeed";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        pass->answer = c.answer;
        EXPECT_EQ(pass->SetPassthroughProperty("Speed", "3"), c.result);
    }
}

TEST_F(DriverPassThroughTest, SetPageCountSetsEveryFixedEndorsementCounterWhileTheMakersParseIsEnabled) {
    auto counters = [this]() {
        std::set<int> values;
        for (PellixSides side : {TransportFront, TransportRear}) {
            for (long line = 1; line <= 10; ++line)
                values.insert(pass->GetItemNumber(side, line));
        }
        return values;
    };
    struct Case {
        std::string callText;
        std::string answer;
        std::set<int> counters;
    };
    const Case cases[] = {
        {"SetPageCount(17)", "MSD_OK", {17}},
        {"SetPageCount()", "Error", {17}},
        {"SetPageCount(\"\")", "Error", {17}},
        {"SetPageCount(abc)", "MSD_OK", {0}},
        {"SetPageCount( -4x)", "MSD_OK", {-4}},
        {"setpagecount(5)", "Passthrough property/method \"setpagecount\" is not supported.", {-4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callText);
        EXPECT_EQ(pass->CallPassthroughMethod(c.callText, nullptr), c.answer);
        EXPECT_EQ(counters(), c.counters);
    }
    EXPECT_TRUE(pass->SetPassthroughProperty("PageCount", "5"));
    EXPECT_EQ(counters(), std::set<int>{5});

    // A transport whose maker's parse is off knows no SetPageCount.
    pass->m_SorterInfo.SetMake("morrow");
    bool notSupported = false;
    EXPECT_EQ(pass->CallPassthroughMethod("SetPageCount(9)", &notSupported),
              "Passthrough property/method \"SetPageCount\" is not supported.");
    EXPECT_TRUE(notSupported);
    EXPECT_EQ(counters(), std::set<int>{5});
}

TEST_F(DriverPassThroughTest, EnablePellixExceptionHandlingSwitchesTheCoresOwnExceptionHandling) {
    struct Case {
        std::string callText;
        std::string answer;
        bool enabled;
    };
    const char* const usage = "USAGE ERROR: Incorrect number of arguments passed.";
    const Case cases[] = {
        {"EnablePellixExceptionHandling(false)", "OK", false},
        {"enablepellixexceptionhandling(TRUE)", "OK", true},
        {"EnablePellixExceptionHandling(0)", "OK", false},
        {"EnablePellixExceptionHandling(true)", "OK", true},
        {"EnablePellixExceptionHandling(1)", "OK", false},
        {"EnablePellixExceptionHandling(true, true)", usage, false},
        {"EnablePellixExceptionHandling", usage, false},
        {"EnablePellixExceptionHandling(\"\")", "OK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callText);
        ClearLog();
        bool notSupported = false;
        EXPECT_EQ(pass->CallPassthroughMethod(c.callText, &notSupported), c.answer);
        EXPECT_FALSE(notSupported);
        EXPECT_EQ(pass->ExceptionHandlingEnabled(), c.enabled);
        EXPECT_EQ(pass->m_bExceptionHandlingDisabledByApp.load(), !c.enabled);
        EXPECT_EQ(HasLine(std::string("ERROR: ") + usage), c.answer == usage);
        EXPECT_TRUE(HasLine("-> PellixDriverBase::CallPassthroughMethod(IPT)")) << LogText();
    }
    // The switch-off outlasts a fresh read of the options file.
    pass->ReadGenericOptions();
    EXPECT_FALSE(pass->ExceptionHandlingEnabled());
    EXPECT_TRUE(pass->calls.empty());
}

TEST_F(DriverPassThroughTest, SuppressAllDlgsTakesOnlyTheAccessCodeAndNeverLogsIt) {
    const char* const usage = "USAGE ERROR: Incorrect number of arguments passed.";
    struct Case {
        std::string callText;
        std::string answer;
    };
    const Case refused[] = {
        {"SuppressAllDlgs(KMW47RTZ83HUX)", usage},
        {"SuppressAllDlgs()", usage},
        {"SuppressAllDlgs", usage},
        {"SuppressAllDlgs(\"\", KMW47RTZ83HUN)", usage},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.callText);
        EXPECT_EQ(pass->CallPassthroughMethod(c.callText, nullptr), c.answer);
        EXPECT_FALSE(pass->m_bSuppressAllDialogs.load());
        EXPECT_TRUE(pass->ExceptionHandlingEnabled());
    }
    EXPECT_EQ(pass->CallPassthroughMethod("suppressalldlgs( kmw47rtz83hun , more)", nullptr), "OK");
    EXPECT_TRUE(pass->m_bSuppressAllDialogs.load());
    EXPECT_TRUE(pass->m_bExceptionHandlingDisabledByApp.load());
    EXPECT_FALSE(pass->ExceptionHandlingEnabled());
    // Exception handling alone comes back.
    EXPECT_EQ(pass->CallPassthroughMethod("EnablePellixExceptionHandling(true)", nullptr), "OK");
    EXPECT_TRUE(pass->ExceptionHandlingEnabled());
    EXPECT_TRUE(pass->m_bSuppressAllDialogs.load());
    EXPECT_TRUE(pass->calls.empty());

    EXPECT_TRUE(HasLine("-> PellixDriverBase::OnInternalPassthroughCall(suppressalldlgs, ...)")) << LogText();
    EXPECT_EQ(CountLines("-> PellixDriverBase::CallPassthroughMethod(IPT)"), 6u);
    std::string segment = RingSegmentBytes();
    ASSERT_NE(segment.find("OnInternalPassthroughCall"), std::string::npos);
    for (const char* secret : {"KMW47RTZ83HUN", "kmw47rtz83hun", "KMW47RTZ83HUX", "kmw47", "KMW47"})
        EXPECT_EQ(segment.find(secret), std::string::npos) << secret;
}

TEST_F(DriverPassThroughTest, TheAccessCodeIsASettingOfTheCore) {
    const std::filesystem::path ini = home() / "Quandor/Logging/Pellix/Pellix.ini";
    {
        QDR::IniFile::IniFile settings(ini.string());
        ASSERT_TRUE(settings.SetString("PassThrough", "SuppressAllDlgsAccessCode", "ABC12DEF34GHI"));
    }
    EXPECT_NE(pass->CallPassthroughMethod("SuppressAllDlgs(KMW47RTZ83HUN)", nullptr), "OK");
    EXPECT_FALSE(pass->m_bSuppressAllDialogs.load());
    EXPECT_EQ(pass->CallPassthroughMethod("SuppressAllDlgs(abc12def34ghi)", nullptr), "OK");
    EXPECT_TRUE(pass->m_bSuppressAllDialogs.load());
    EXPECT_EQ(RingSegmentBytes().find("12DEF34"), std::string::npos);
    EXPECT_EQ(RingSegmentBytes().find("12def34"), std::string::npos);

    // An empty setting switches the method off.
    pass->m_bSuppressAllDialogs.store(false);
    {
        QDR::IniFile::IniFile settings(ini.string());
        ASSERT_TRUE(settings.SetString("PassThrough", "SuppressAllDlgsAccessCode", ""));
    }
    EXPECT_NE(pass->CallPassthroughMethod("SuppressAllDlgs(abc12def34ghi)", nullptr), "OK");
    EXPECT_NE(pass->CallPassthroughMethod("SuppressAllDlgs(\"\")", nullptr), "OK");
    EXPECT_FALSE(pass->m_bSuppressAllDialogs.load());
}

TEST_F(DriverPassThroughTest, ThePassThroughEventCarriesTheFormattedTextAndAnswersTheSkipRequest) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        App().skip = skip;
        App().received.clear();
        EXPECT_EQ(pass->ShouldCancelPassThroughEventHandling("Jam", "%d items, %s", 3, "front"), skip);
        ASSERT_EQ(App().received.size(), 1u);
        EXPECT_EQ(App().received[0], std::make_pair(std::string("Jam"), std::string("3 items, front")));
    }
    EXPECT_TRUE(HasLine("-> PellixDriverBase::ShouldCancelPassThroughEventHandling(Jam, ...)")) << LogText();
    EXPECT_TRUE(HasLine("<- PellixDriverBase::ShouldCancelPassThroughEventHandling(Jam, ...) returned true"));
}

TEST_F(DriverPassThroughTest, APostponedPassThroughEventAnswersFalseAndNeverWritesIntoTheFinishedCall) {
    App().skip = true;
    bool answered = true;
    app->handler = [&](const Event& event) {
        // Raised inside another event: the manager postpones it until this handler returns.
        if (event.id == EvNewState)
            answered = pass->ShouldCancelPassThroughEventHandling("Late", "%s", "x");
    };
    pass->SetTransportState(TransportStartingUp);
    app->handler = nullptr;
    EXPECT_FALSE(answered);
    ASSERT_EQ(App().received.size(), 1u);
    EXPECT_EQ(App().received[0].first, "Late");
    EXPECT_TRUE(HasLine("PellixEventManager:: Postponing event handling. In prior event handler."))
        << LogText();
}

} // namespace
} // namespace pellix::test
