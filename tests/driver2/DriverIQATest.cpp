// Image quality analysis through the driver, with the stand-in library of tests/iqa_binding in the
// IQA folder beside this program (where the driver looks for it): set-up at power-up, options, the
// document type, and the queries with the images they hand over.

#include "OwnDriverTest.h"

#include "Common/QdrData/QdrData.h"
#include "IQA/IQADllClass.h"
#include "IniFile/IniFile.h"

#include <gmock/gmock.h>

#include <functional>

namespace pellix::test {
namespace {

using ::testing::ElementsAreArray;

constexpr long NotAvailable = 4294901760L;

// The test driver with the capabilities that decide whether analysis can be offered.
class IqaDriver : public TestDriver {
public:
    using PellixDriverBase::m_IQA;
    using PellixDriverBase::m_LastIQADocumentType;

    bool imagesInOutputEvent = true;
    bool imagesInPocketEvent = true;

    void SetupSorterInfoVariables() override {
        TestDriver::SetupSorterInfoVariables();
        m_SorterInfo.SetImageAvailableDuringOutputEvent(imagesInOutputEvent, false);
        m_SorterInfo.SetImageAvailableDuringPocketEvent(imagesInPocketEvent);
    }
};

const char* const AnalysisWanted =
    "[OptionalDevices]\nNeedIQA=true\nNeedIQAUpstream=true\nNeedIQADownstream=true\n";

class DriverIqaTest : public OwnDriverTest<IqaDriver> {
protected:
    void SetUp() override {
        OwnDriverTest::SetUp();
        iqa = &Own();
    }

    // Up to ReadyToFeed and feeding, with these options.
    void Start(const std::string& options = AnalysisWanted) {
        WriteGenericOptions(options);
        BringToReadyToFeed();
        StartFeedingFromMainHopper();
    }

    // A new item with these images (side, colour type, byte count, byte value); its driver id.
    long
    NewItemWith(const std::vector<std::tuple<PellixSides, PellixImageColorTypes, size_t, uint8_t>>& images) {
        long id = FeedNewItem();
        auto lock = driver->LockItems();
        ItemInfo* item = driver->m_ItemList.GetItemByDriverId(id);
        EXPECT_NE(item, nullptr);
        for (const auto& [side, colorType, count, value] : images) {
            std::vector<uint8_t> bytes(count, value);
            item->SetImageInfo(side, colorType, bytes.data(), static_cast<long>(bytes.size()));
        }
        return id;
    }

    // Runs `queries` inside the item's SetItemOutput event, where the item flow has started a new
    // document of the library for it.
    void InOutputEvent(long id, const std::function<void()>& queries) {
        bool ran = false;
        app->handler = [&](const Event& event) {
            if (event.id == EvSetItemOutput) {
                queries();
                ran = true;
            }
        };
        ReportOutput(id);
        app->handler = nullptr;
        EXPECT_TRUE(ran);
    }

    // The side and colour type of every HaveImage the binding logged, in order.
    std::vector<std::string> HaveImageCalls() {
        std::vector<std::string> calls;
        const std::string prefix = "-> IQADllClass::HaveImage(";
        for (const LogLine& line : LogLines()) {
            if (line.text.rfind(prefix, 0) == 0)
                calls.push_back(line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1));
        }
        return calls;
    }

    IqaDriver* iqa = nullptr;
};

TEST_F(DriverIqaTest, PowerUpLoadsAndStartsTheLibraryOnlyWhenTheEventsOfferImages) {
    struct Case {
        const char* name;
        bool output, pocket;
    };
    // The library stays loaded once loaded: the case without images comes first.
    const Case cases[] = {
        {"no images in either event", false, false},
        {"images in the output event", true, false},
        {"images in the pocket event", false, true},
        {"images in both events", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iqa->imagesInOutputEvent = c.output;
        iqa->imagesInPocketEvent = c.pocket;
        iqa->m_PellixState.store(TransportShutDown);
        ClearLog();
        ASSERT_TRUE(iqa->StartUp());
        iqa->SetTransportState(TransportStartingUp);
        iqa->SetTransportState(TransportChangeOptions);

        bool offered = c.output || c.pocket;
        EXPECT_EQ(iqa->m_IQA->ApiLoaded(), offered);
        EXPECT_EQ(iqa->m_SorterInfo.GetIQAPresent(), offered);
        EXPECT_EQ(iqa->m_SorterInfo.GetIQAAvailableDuringOutputEvent(), c.output);
        EXPECT_EQ(iqa->m_SorterInfo.GetIQAAvailableDuringPocketEvent(), c.pocket);
        EXPECT_EQ(HasLine("Quandor IQA Version: 1.3.0 loaded successfully."), offered) << LogText();
    }
    // The version as the library gives it, without its leading v's; newer libraries get the log
    // options file.
    QdrData data;
    std::string version;
    EXPECT_TRUE(data.GetInfo("Version", "IQA", version));
    EXPECT_EQ(version, "1.3.0");
    EXPECT_EQ(iqa->m_IQA->GetLogOptionsFileName(), "PellixLog.ini");
}

TEST_F(DriverIqaTest, EnablingOptionsWritesTheSwitchAndGivesTheLibraryTheGenericOptionsFile) {
    Start();
    QDR::IniFile::IniFile options((DataFolder() / "GenericOptions.ini").string());
    EXPECT_TRUE(options.GetBool("IQA.General", "EnableIQA", false));
    EXPECT_EQ(iqa->m_IQA->GetOptionFileName(), (DataFolder() / "GenericOptions.ini").string());

    // The document type is read back from the library each time options are enabled.
    ASSERT_TRUE(iqa->m_IQA->SetDocumentType("Business"));
    iqa->SetTransportState(TransportReadyToFeed);
    ASSERT_TRUE(iqa->PrepareToChangeOptions());
    iqa->SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(iqa->EnableOptions());
    {
        auto lock = iqa->LockItems();
        EXPECT_EQ(iqa->m_LastIQADocumentType, "Business");
    }

    WriteGenericOptions("");
    iqa->SetTransportState(TransportEnablingOptions);
    iqa->SetTransportState(TransportReadyToFeed);
    ASSERT_TRUE(iqa->PrepareToChangeOptions());
    iqa->SetTransportState(TransportChangeOptions);
    ClearLog();
    ASSERT_TRUE(iqa->EnableOptions());
    QDR::IniFile::IniFile reread((DataFolder() / "GenericOptions.ini").string());
    EXPECT_FALSE(reread.GetBool("IQA.General", "EnableIQA", true));
    EXPECT_TRUE(HasLine("IQA not requested in GenericOptions.")) << LogText();
}

struct Query {
    const char* errorText; // the query's error text, with its "()"
    std::function<long(TestDriver&, long side, long colorType, long test, long& out, std::string& text)> call;
    long presetOnError; // the out value after a refusal; -2: the text is left as it was
};

const Query Queries[] = {
    {"ERROR: IQAGetTestResultValue()",
     [](TestDriver& d, long s, long c, long t, long& out, std::string&) {
         return long(d.IQAGetTestResultValueEx(s, c, t, 0, &out));
     },
     NotAvailable},
    {"ERROR: IQAGetTestFailureCount()",
     [](TestDriver& d, long s, long c, long t, long& out, std::string&) {
         return long(d.IQAGetTestFailureCountEx(s, c, t, &out));
     },
     -1},
    {"ERROR: IQAGetTestFailureID()",
     [](TestDriver& d, long s, long c, long t, long& out, std::string&) {
         return long(d.IQAGetTestFailureIDEx(s, c, t, 1, &out));
     },
     0},
    {"ERROR: IQAGetTestFailureText()",
     [](TestDriver& d, long s, long c, long t, long&, std::string& text) {
         return long(d.IQAGetTestFailureTextEx(s, c, t, 1, text));
     },
     -2},
    {"ERROR: IQAGetTestTime()",
     [](TestDriver& d, long s, long c, long t, long& out, std::string&) {
         return long(d.IQAGetTestTimeEx(s, c, t, &out));
     },
     0},
};

TEST_F(DriverIqaTest, WithoutAnalysisEveryQueryAnswers9) {
    Start("");
    NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    for (const Query& q : Queries) {
        SCOPED_TRACE(q.errorText);
        long out = 12345;
        std::string text = "kept";
        EXPECT_EQ(q.call(*driver, 0, 0, 1, out, text), PellixReturn_FeatureNotEnabled);
        if (q.presetOnError == -2) {
            EXPECT_EQ(text, "kept");
        } else {
            EXPECT_EQ(out, q.presetOnError);
        }
        EXPECT_TRUE(HasLine(std::string(q.errorText) + "IQA is not enabled.")) << LogText();
    }
    long failed = 0;
    EXPECT_EQ(driver->IQAAnyTestFailedEx(&failed), PellixReturn_FeatureNotEnabled);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(driver->IQAAnyTestFailed(), -1);
    bool found = false;
    for (const LogLine& line : LogLines())
        found = found || (line.text.rfind("ERROR: IQAAnyTestFailedEx(0x", 0) == 0 &&
                          line.text.find(")IQA is not enabled.") != std::string::npos);
    EXPECT_TRUE(found) << LogText();
    EXPECT_EQ(driver->IQASetDocTypeEx("Checks"), PellixReturn_FeatureNotEnabled);
    EXPECT_TRUE(HasLine("ERROR: IQASetDocType()IQA is not enabled."));
}

TEST_F(DriverIqaTest, IndicesOutsideTheLibrarysRangeAnswer8) {
    Start();
    long id = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    struct Indices {
        long side, colorType, test;
    };
    const Indices bad[] = {{2, 0, 1}, {-1, 0, 1}, {0, 3, 1}, {0, -2, 1}, {0, -1, 1}, {0, 0, 0}, {0, 0, 15}};
    InOutputEvent(id, [&] {
        for (const Query& q : Queries) {
            for (const Indices& i : bad) {
                SCOPED_TRACE(std::string(q.errorText) + " " + std::to_string(i.side) + "/" +
                             std::to_string(i.colorType) + "/" + std::to_string(i.test));
                long out = 12345;
                std::string text = "kept";
                EXPECT_EQ(q.call(*driver, i.side, i.colorType, i.test, out, text),
                          PellixReturn_RequestOutOfRange);
                if (q.presetOnError != -2) {
                    EXPECT_EQ(out, q.presetOnError);
                }
            }
        }
    });
    EXPECT_TRUE(HasLine("ERROR: IQAGetTestTime()Request out of range (side 0, colour type 0, test 15)."))
        << LogText();
    EXPECT_TRUE(HaveImageCalls().empty());
}

TEST_F(DriverIqaTest, WithoutACurrentItemQueriesAnswer7AndKeepTheirPresets) {
    Start();
    for (const Query& q : Queries) {
        SCOPED_TRACE(q.errorText);
        long out = 12345;
        std::string text = "kept";
        EXPECT_EQ(q.call(*driver, 0, 0, 1, out, text), PellixReturn_NoCurrentItem);
        if (q.presetOnError == -2) {
            EXPECT_EQ(text, "kept");
        } else {
            EXPECT_EQ(out, q.presetOnError);
        }
        EXPECT_TRUE(HasLine(std::string(q.errorText) + "No current item.")) << LogText();
    }
    long failed = 0;
    EXPECT_EQ(driver->IQAAnyTestFailedEx(&failed), PellixReturn_NoCurrentItem);
    EXPECT_EQ(failed, -1);
    EXPECT_TRUE(HasLine("ERROR: IQAAnyTestFailed()No current item."));
    EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), NotAvailable);
}

TEST_F(DriverIqaTest, AnyTestFailedOffersAllSixImagesAndAnswersTheLibrarysVerdict) {
    Start();
    long id = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    InOutputEvent(id, [&] {
        ClearLog();
        long failed = -5;
        EXPECT_EQ(driver->IQAAnyTestFailedEx(&failed), PellixReturn_Success);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(CountLines("ERROR: Image not available."), 5u) << LogText();
        EXPECT_THAT(HaveImageCalls(),
                    ElementsAreArray(
                        {"TransportFront, ImageColorTypeBitonal", "TransportFront, ImageColorTypeGrayscale",
                         "TransportFront, ImageColorTypeColor", "TransportRear, ImageColorTypeBitonal",
                         "TransportRear, ImageColorTypeGrayscale", "TransportRear, ImageColorTypeColor"}));
        // The stand-in reports a failed test when its option Fake/Failed is set.
        ASSERT_TRUE(iqa->m_IQA->SetOptionValueBool("Fake", "Failed", true));
        EXPECT_EQ(driver->IQAAnyTestFailed(), 1);
    });

    // Nothing to hand over at all.
    long empty = NewItemWith({});
    InOutputEvent(empty, [&] {
        long failed = 5;
        EXPECT_EQ(driver->IQAAnyTestFailedEx(&failed), PellixReturn_UnexpectedFailure);
        EXPECT_EQ(failed, -1);
        EXPECT_TRUE(HasLine("ERROR: IQAAnyTestFailed()Error sending images to IQA."));
    });
}

TEST_F(DriverIqaTest, TestFiveLoadsTheComparisonImagesInTheirOrder) {
    Start();
    struct Case {
        long side, colorType;
        std::vector<std::string> order;
    };
    const std::string F = "TransportFront, ", R = "TransportRear, ";
    const std::string B = "ImageColorTypeBitonal", G = "ImageColorTypeGrayscale", C = "ImageColorTypeColor";
    const Case cases[] = {
        {0, 0, {F + B, F + G, F + C, R + B, R + G, R + C}},
        {0, 1, {F + G, F + B, F + C, R + B, R + G, R + C}},
        {0, 2, {F + C, F + G, F + B, R + B, R + G, R + C}},
        {1, 0, {R + B, R + G, R + C, F + B, F + G, F + C}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + "/" + std::to_string(c.colorType));
        long id = NewItemWith({{TransportFront, static_cast<PellixImageColorTypes>(c.colorType), 100, 1},
                               {TransportRear, ImageColorTypeBitonal, 60, 1}});
        InOutputEvent(id, [&] {
            ClearLog();
            long value = 0;
            EXPECT_EQ(driver->IQAGetTestResultValueEx(c.side, c.colorType, 5, 0, &value),
                      PellixReturn_Success);
            EXPECT_EQ(value, c.side == 0 ? 100 : 60);
            EXPECT_EQ(HaveImageCalls(), c.order);
            // The other side's images went along; what the item lacks did not.
            EXPECT_TRUE(iqa->m_IQA->HaveImage(c.side == 0 ? 1 : 0, 0));
            EXPECT_FALSE(iqa->m_IQA->HaveImage(c.side, c.colorType == 1 ? 2 : 1));
        });
    }

    // With the front bitonal image alone there is nothing to compare it with.
    long lone = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    InOutputEvent(lone, [&] {
        ClearLog();
        long value = 0;
        EXPECT_EQ(driver->IQAGetTestResultValueEx(0, 0, 5, 0, &value), PellixReturn_UnexpectedFailure);
        EXPECT_EQ(value, NotAvailable);
        EXPECT_TRUE(HasLine("ERROR: No images available for Front Rear Dimension Mismatch.")) << LogText();
        EXPECT_TRUE(HasLine("ERROR: IQAGetTestResultValue()Error sending image to IQA."));
    });
}

TEST_F(DriverIqaTest, OnlyTheResultValueHandsTheTestNumberOnToLoadComparisonImages) {
    Start();
    long id = NewItemWith(
        {{TransportFront, ImageColorTypeBitonal, 100, 1}, {TransportRear, ImageColorTypeBitonal, 60, 1}});
    InOutputEvent(id, [&] {
        long count = 0, identity = 0, time = 0;
        std::string text;
        EXPECT_EQ(driver->IQAGetTestFailureCountEx(0, 0, 5, &count), PellixReturn_Success);
        EXPECT_EQ(driver->IQAGetTestFailureIDEx(0, 0, 5, 1, &identity), PellixReturn_Success);
        EXPECT_EQ(driver->IQAGetTestFailureTextEx(0, 0, 5, 1, text), PellixReturn_Success);
        EXPECT_EQ(driver->IQAGetTestTimeEx(0, 0, 5, &time), PellixReturn_Success);
        EXPECT_FALSE(iqa->m_IQA->HaveImage(1, 0));
        EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 5, 0), 100);
        EXPECT_TRUE(iqa->m_IQA->HaveImage(1, 0));
    });
}

TEST_F(DriverIqaTest, TheLibrarysAnswersReachTheCaller) {
    Start();
    long id = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 2},
                           {TransportFront, ImageColorTypeGrayscale, 10, 1},
                           {TransportRear, ImageColorTypeColor, 30, 3}});
    // The stand-in answers from its arguments: result 1 is the image's byte sum, a failure count is
    // the test number (test 7 leaves the count alone), an id test*10+failure+1, a time 40+test.
    InOutputEvent(id, [&] {
        EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 1), 200);
        EXPECT_EQ(driver->IQAGetTestResultValue(1, 2, 3, 0), 30);
        EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 2), NotAvailable);
        EXPECT_EQ(driver->IQAGetTestFailureCount(0, 1, 3), 3);
        EXPECT_EQ(driver->IQAGetTestFailureCount(0, 1, 7), -1);
        EXPECT_EQ(driver->IQAGetTestFailureID(1, 2, 4, 2), 43);
        EXPECT_EQ(driver->IQAGetTestFailureText(0, 0, 2, 1), "failure 0/0/2/1");
        EXPECT_EQ(driver->IQAGetTestTime(0, 1, 6), 46);
        // A missing image is an error of the query.
        long value = 0;
        EXPECT_EQ(driver->IQAGetTestResultValueEx(1, 0, 1, 0, &value), PellixReturn_UnexpectedFailure);
        EXPECT_TRUE(HasLine("ERROR: Image not available."));
        EXPECT_TRUE(HasLine("ERROR: IQAGetTestResultValue()Error sending image to IQA."));
    });
}

// The library holds one document: a query about an item whose document is not the one held (an
// elder item in its pocket event after a younger one's output, with upstream analysis only) is
// answered from that item's own images, never from the other item's.
TEST_F(DriverIqaTest, AQueryAboutAnItemIsNeverAnsweredFromAnotherItemsDocument) {
    Start("[OptionalDevices]\nNeedIQA=true\nNeedIQAUpstream=true\nNeedIQADownstream=false\n");
    const long elder = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    InOutputEvent(elder, [&] { EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), 100); });
    const long younger = NewItemWith({{TransportFront, ImageColorTypeBitonal, 60, 2}});
    InOutputEvent(younger, [&] { EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), 60); });

    long inPocket = 0, failed = 0;
    app->handler = [&](const Event& event) {
        if (event.id == EvItemInPocket) {
            inPocket = driver->IQAGetTestResultValue(0, 0, 1, 0);
            EXPECT_EQ(driver->IQAAnyTestFailedEx(&failed), PellixReturn_Success);
        }
    };
    ReportInPocket(elder);
    app->handler = nullptr;
    EXPECT_EQ(inPocket, 100) << "the elder item's own image";

    // And the younger item, asked about again in its own pocket event, gets its own document back.
    app->handler = [&](const Event& event) {
        if (event.id == EvItemInPocket)
            inPocket = driver->IQAGetTestResultValue(0, 0, 1, 0);
    };
    ReportInPocket(younger);
    app->handler = nullptr;
    EXPECT_EQ(inPocket, 60);
}

TEST_F(DriverIqaTest, ASecondQueryInTheSameDocumentDoesNotHandTheImageOverAgain) {
    Start();
    long id = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    InOutputEvent(id, [&] {
        EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), 100);
        {
            auto lock = driver->LockItems();
            std::vector<uint8_t> smaller(50, 1);
            driver->GetCurrentItem()->SetImageInfo(TransportFront, ImageColorTypeBitonal, smaller.data(), 50);
        }
        EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), 100);
        EXPECT_EQ(driver->IQAGetTestFailureCount(0, 0, 3), 3);
    });
    // The next item's document starts empty.
    long next = NewItemWith({{TransportFront, ImageColorTypeBitonal, 50, 1}});
    InOutputEvent(next, [&] { EXPECT_EQ(driver->IQAGetTestResultValue(0, 0, 1, 0), 50); });
}

TEST_F(DriverIqaTest, TheDocumentTypeGoesToTheLibraryTheDriverAndTheCurrentItem) {
    Start();
    long id = NewItemWith({{TransportFront, ImageColorTypeBitonal, 100, 1}});
    InOutputEvent(id, [&] {
        EXPECT_EQ(driver->IQASetDocTypeEx("Checks"), PellixReturn_Success);
        auto lock = driver->LockItems();
        EXPECT_EQ(driver->GetCurrentItem()->IQAGetDocType(), "Checks");
    });
    EXPECT_EQ(iqa->m_IQA->GetDocumentType(), "Checks");
    {
        auto lock = driver->LockItems();
        EXPECT_EQ(iqa->m_LastIQADocumentType, "Checks");
    }
    // Without an item the type still goes to the library.
    driver->ClearItemList();
    EXPECT_EQ(driver->IQASetDocTypeEx("Remittance"), PellixReturn_Success);
    EXPECT_EQ(iqa->m_IQA->GetDocumentType(), "Remittance");

    // A stopped library refuses every type: 8, and the driver keeps the last type it took.
    EXPECT_EQ(driver->ShutDownIQA(), 1);
    EXPECT_EQ(driver->IQASetDocTypeEx("Giro"), PellixReturn_RequestOutOfRange);
    auto lock = driver->LockItems();
    EXPECT_EQ(iqa->m_LastIQADocumentType, "Remittance");
}

} // namespace
} // namespace pellix::test
