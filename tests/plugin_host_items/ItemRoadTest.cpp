// Items on their whole road through the core, as an application sees them through the exports:
// new item, pocket decision, images and code lines in the pocket event, suspension, clearing the
// track, out-of-order finishing and a device lost in the middle of a feed.

#include "ItemHostFixture.h"

#include "RingReader.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <mutex>

using namespace pellix::test;

namespace {

const char* const ItemOptions = "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\nNeedRearImage2=true\n";

// What the application read inside one ItemInPocket event.
struct PocketedItem {
    unsigned long itemId = 0;
    std::string micr;
    long pocket = 0;
    long state = 0;
    std::vector<uint8_t> front;
    std::vector<uint8_t> rear;
    long base64Result = -1;
    std::string frontBase64;
};

class ItemRoadTest : public ItemHostFixture {
protected:
    // The bytes of the current item's image, copied while the event runs.
    std::vector<uint8_t> ImageBytes(long side, long colorType) {
        long address = 0;
        long count = 0;
        EXPECT_EQ(px.GetImageAddress(side, colorType, &address), 0);
        EXPECT_EQ(px.GetImageByteCount(side, colorType, &count), 0);
        if (address == 0 || count <= 0)
            return {};
        const auto* bytes = reinterpret_cast<const uint8_t*>(address);
        return std::vector<uint8_t>(bytes, bytes + count);
    }

    PocketedItem ReadPocketedItem(unsigned long itemId) {
        PocketedItem item;
        item.itemId = itemId;
        item.micr = Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
        px.GetFinalPhysicalPocket(&item.pocket);
        px.GetItemState(&item.state);
        item.front = ImageBytes(0, 0);
        item.rear = ImageBytes(1, 1);
        item.frontBase64 = Text([this](char* b, long n) { return px.GetImageBase64(0, 0, b, n); }, &item.base64Result);
        return item;
    }

    // The plug-in's instructions for each of its items, by its item id.
    std::map<long, XmlFileInfo*> Instructions() {
        m_Documents.clear();
        std::map<long, XmlFileInfo*> byItem;
        for (const ScriptedLine& line : Calls("ProcessItem")) {
            auto document = std::make_unique<XmlFileInfo>();
            EXPECT_EQ(line.fields.size(), 3u) << line.Text();
            document->Read(line.fields.back());
            long item = std::stol("0" + document->GetValue("/ItemProcessInstructions/ItemNumber", true));
            byItem[item] = document.get();
            m_Documents.push_back(std::move(document));
        }
        return byItem;
    }

    // The plug-in item ids given to an entry point, in call order.
    std::vector<std::string> ItemIdsOf(const std::string& entryPoint) {
        std::vector<std::string> ids;
        for (const ScriptedLine& line : Calls(entryPoint))
            ids.push_back(line.fields.size() > 2 ? line.fields[2] : "");
        return ids;
    }

    std::vector<std::unique_ptr<XmlFileInfo>> m_Documents;
};

std::string Value(XmlFileInfo* document, const std::string& path) {
    return document != nullptr ? document->GetValue(path, true) : "(no document)";
}

TEST_F(ItemRoadTest, FedItemsReachTheirPocketsWithCodeLinesAndImagesReadableInThePocketEvent) {
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    ClearAppEvents();

    std::mutex mutex;
    std::map<unsigned long, long> chosen;
    std::vector<PocketedItem> pocketed;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput) {
            long pocket = 1 + static_cast<long>(param % 2);
            EXPECT_EQ(px.SetTargetLogicalPocket(pocket), 0);
            std::lock_guard<std::mutex> lock(mutex);
            chosen[param] = pocket;
        } else if (id == EvItemInPocket) {
            PocketedItem item = ReadPocketedItem(param);
            std::lock_guard<std::mutex> lock(mutex);
            pocketed.push_back(std::move(item));
        }
    });

    ASSERT_EQ(px.StartFeeding(0, 5), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    std::vector<RecordedEvent> expected{NewState(5, 4), {EvFeeding, 0}};
    for (unsigned long item = 1; item <= 5; ++item) {
        expected.push_back({EvNewItem, 0});
        expected.push_back({EvSetItemOutput, item});
        expected.push_back({EvItemInPocket, item});
    }
    expected.push_back({EvFeedingStopped, 0});
    expected.push_back(NewState(4, 5));
    expected.push_back({EvReadyToFeed, 5});
    expected.push_back({EvTrackIsClear, 0});
    EXPECT_EQ(AppEvents(), expected);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(pocketed.size(), 5u);
    auto instructions = Instructions();
    for (size_t i = 0; i < pocketed.size(); ++i) {
        const PocketedItem& item = pocketed[i];
        SCOPED_TRACE("item " + std::to_string(item.itemId));
        EXPECT_EQ(item.itemId, i + 1);
        EXPECT_EQ(item.micr, "<0" + std::to_string(i + 1) + "<");
        EXPECT_EQ(item.pocket, chosen[item.itemId]);
        EXPECT_EQ(item.state, 2); // PellixItemInPocket
        EXPECT_EQ(item.front, PatternBytes((i + 1) * 100));
        EXPECT_EQ(item.rear, PatternBytes((i + 1) * 100 + 50));
        EXPECT_EQ(item.base64Result, 0);
        EXPECT_EQ(item.frontBase64, Base64Lines(PatternBytes((i + 1) * 100)));
        // The plug-in was told the pocket the application chose.
        XmlFileInfo* document = instructions[static_cast<long>(i + 1)];
        EXPECT_EQ(Value(document, "/ItemProcessInstructions/TargetLogicalPocket"),
                  std::to_string(chosen[item.itemId]));
        EXPECT_FALSE(document != nullptr && document->PathExists("/ItemProcessInstructions/ItemState"));
    }
    EXPECT_EQ(ItemIdsOf("ItemCreated"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ItemIdsOf("ItemCompleted"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    // Each item: created, then its instructions, then completed, before the next one starts.
    std::vector<std::string> order;
    for (const ScriptedLine& line : Record(PluginName, "call")) {
        const std::string& name = line.fields[0];
        if (name == "ItemCreated" || name == "ItemCompleted")
            order.push_back(name + line.fields[2]);
        else if (name == "ProcessItem")
            order.push_back("ProcessItem");
    }
    std::vector<std::string> expectedOrder;
    for (int item = 1; item <= 5; ++item) {
        expectedOrder.push_back("ItemCreated" + std::to_string(item));
        expectedOrder.push_back("ProcessItem");
        expectedOrder.push_back("ItemCompleted" + std::to_string(item));
    }
    EXPECT_EQ(order, expectedOrder);

    ClearAppEvents();
    ShutDownAndWait();
    EXPECT_EQ(AppEvents(),
              (std::vector<RecordedEvent>{NewState(7, 4), {EvShuttingDown, 0}, NewState(0, 7), {EvShutDown, 0}}));
}

// Items whose decisions and finishes the plug-in reports out of order each keep their own pocket,
// code line and images; the plug-in's ids differ from the application's.
TEST_F(ItemRoadTest, ItemsFinishedOutOfOrderKeepTheirOwnPocketsAndData) {
    std::string scenario = "[On StartFeeding]\nStep=State|7\n";
    for (int item : {101, 102, 103})
        scenario += "Step=NewItem|${arg1}|" + std::to_string(item) + "\nStep=Wait|ItemCreated|${arg1}|" +
                    std::to_string(item) + "\n";
    for (int item : {102, 103, 101})
        scenario += "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>" + std::to_string(item) +
                    "</ItemNumber><MICR1>P" + std::to_string(item - 100) + "</MICR1></ItemUpstreamData>\n";
    scenario += "Step=Wait|ProcessItem|${arg1}\nStep=Wait|ProcessItem|${arg1}\nStep=Wait|ProcessItem|${arg1}\n";
    for (int item : {103, 101, 102})
        scenario += "Step=NewImage|${arg1}|@bytes:" + std::to_string(item - 100) +
                    "00|@size|<NewImage><ItemNumber>" + std::to_string(item) +
                    "</ItemNumber><Side>Front</Side><ColorType>Bitonal</ColorType></NewImage>\n"
                    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>" +
                    std::to_string(item) + "</ItemNumber></ItemFinishedData>\n";
    scenario += "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=DeviceIsIdle|${arg1}\n";
    ASSERT_NO_FATAL_FAILURE(Install(scenario));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));

    std::mutex mutex;
    std::map<std::string, unsigned long> decidedItem; // code line -> application item id
    std::vector<PocketedItem> pocketed;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput) {
            std::string micr = Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
            long pocket = micr.size() == 2 ? micr[1] - '0' : 0;
            EXPECT_EQ(px.SetTargetLogicalPocket(pocket), 0) << micr;
            std::lock_guard<std::mutex> lock(mutex);
            decidedItem[micr] = param;
        } else if (id == EvItemInPocket) {
            PocketedItem item = ReadPocketedItem(param);
            std::lock_guard<std::mutex> lock(mutex);
            pocketed.push_back(std::move(item));
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    auto instructions = Instructions();
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Value(instructions[100 + k], "/ItemProcessInstructions/TargetLogicalPocket"), std::to_string(k))
            << "item " << 100 + k;

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(pocketed.size(), 3u);
    const int finishOrder[] = {3, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        const int k = finishOrder[i];
        const PocketedItem& item = pocketed[i];
        SCOPED_TRACE("pocket event " + std::to_string(i + 1));
        EXPECT_EQ(item.micr, "P" + std::to_string(k));
        EXPECT_EQ(item.itemId, decidedItem["P" + std::to_string(k)]);
        EXPECT_EQ(item.pocket, k);
        EXPECT_EQ(item.front, PatternBytes(static_cast<size_t>(k) * 100));
    }
    EXPECT_EQ(ItemIdsOf("ItemCompleted"), (std::vector<std::string>{"103", "101", "102"}));
}

// Any 32-bit number is a plug-in item id, -1 and 0 among them: each pocket decision is the
// application's decision for the item the plug-in named, once, also when an elder item is held.
struct PluginIdCase {
    const char* name;
    int32_t first;
    int32_t second;
};

void PrintTo(const PluginIdCase& c, std::ostream* out) { *out << c.name; }

class PluginItemIdTest : public ItemRoadTest, public ::testing::WithParamInterface<PluginIdCase> {};

TEST_P(PluginItemIdTest, EachDecisionIsAskedOnceForTheItemThePluginNamed) {
    const PluginIdCase& c = GetParam();
    const std::string ids[] = {std::to_string(c.first), std::to_string(c.second)};
    std::string scenario = "[On StartFeeding]\nStep=State|7\n";
    for (const std::string& id : ids)
        scenario += "Step=NewItem|${arg1}|" + id + "\nStep=Wait|ItemCreated|${arg1}|" + id + "\n";
    // The younger item's data comes first.
    for (int k : {1, 0})
        scenario += "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>" + ids[k] +
                    "</ItemNumber><MICR1>P" + std::to_string(k + 1) + "</MICR1></ItemUpstreamData>\n"
                    "Step=Wait|ProcessItem|${arg1}\n";
    for (const std::string& id : ids)
        scenario += "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>" + id + "</ItemNumber></ItemFinishedData>\n";
    scenario += "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n";
    ASSERT_NO_FATAL_FAILURE(Install(scenario));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));

    std::mutex mutex;
    std::vector<std::string> decided; // "<application id>:<code line>", in event order
    std::map<unsigned long, long> pocketed;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput) {
            std::string micr = Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
            // P1 to pocket 2, P2 to pocket 3.
            long pocket = micr.size() == 2 ? micr[1] - '0' + 1 : 0;
            EXPECT_EQ(px.SetTargetLogicalPocket(pocket), 0) << micr;
            std::lock_guard<std::mutex> lock(mutex);
            decided.push_back(std::to_string(param) + ":" + micr);
        } else if (id == EvItemInPocket) {
            long pocket = 0;
            EXPECT_EQ(px.GetFinalPhysicalPocket(&pocket), 0);
            std::lock_guard<std::mutex> lock(mutex);
            pocketed[param] = pocket;
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(decided, (std::vector<std::string>{"2:P2", "1:P1"}));
    EXPECT_EQ(ItemIdsOf("ItemCreated"), (std::vector<std::string>{ids[0], ids[1]}));
    // The pocket the plug-in was told, by the item id it gave.
    std::map<std::string, std::string> told;
    for (const ScriptedLine& line : Calls("ProcessItem")) {
        XmlFileInfo document;
        document.Read(line.fields.back());
        told[document.GetValue("/ItemProcessInstructions/ItemNumber", true)] =
            document.GetValue("/ItemProcessInstructions/TargetLogicalPocket", true);
    }
    EXPECT_EQ(Calls("ProcessItem").size(), 2u);
    EXPECT_EQ(told, (std::map<std::string, std::string>{{ids[0], "2"}, {ids[1], "3"}}));
    EXPECT_EQ(pocketed, (std::map<unsigned long, long>{{1, 2}, {2, 3}}));
}

INSTANTIATE_TEST_SUITE_P(Ids, PluginItemIdTest,
                         ::testing::Values(PluginIdCase{"MinusOneSecond", 7, -1}, PluginIdCase{"MinusOneFirst", -1, 7},
                                           PluginIdCase{"Zero", 0, 5},
                                           PluginIdCase{"Extremes", INT32_MIN, INT32_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

// The instructions carry what the application wrote on the item (escaped as XML text), each
// element only when it was written, in their order; an item the application wrote nothing on gets its id and pocket only.
// The rear endorser prints twelve lines, the item holds ten.
TEST_F(ItemRoadTest, TheInstructionsCarryOnlyTheOutputTheApplicationWroteInTheirOrder) {
    const std::string scenario =
        "[On EnableOptions]\nStep=State|6\nStep=UseCurrentItemEndorseMode|${arg1}|1\n"
        "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"
        "[On StartFeeding]\nStep=State|7\nStep=Repeat|${arg3}|2\n"
        "Step=NewItem|${arg1}|${item}\nStep=Wait|ItemCreated|${arg1}|${item}\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
        "Step=EndRepeat\nStep=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n";
    ASSERT_NO_FATAL_FAILURE(Install(scenario));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed("[OptionalDevices]\nNeedRearEndorser=true\nNeedFrontStamp=true\n"
                                               "[FrontStamp]\nStampFile1=a.bmp\nStampFile2=b.bmp\n"));
    std::mutex mutex;
    std::map<long, long> answers; // rear line -> answer
    OnEvent([&](long id, unsigned long param) {
        if (id != EvSetItemOutput || param != 1)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        for (long line : {1L, 3L, 10L, 11L, 12L}) {
            std::string text = "R" + std::to_string(line) + " <&>";
            answers[line] = px.SetEndorseText(1, line, text.data());
        }
        EXPECT_EQ(px.SetStampNumber(0, 2, 40), 0);
        EXPECT_EQ(px.SetTargetLogicalPocket(2), 0);
    });
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(answers, (std::map<long, long>{{1, 0}, {3, 0}, {10, 0}, {11, 8}, {12, 8}}));
    auto calls = Calls("ProcessItem");
    ASSERT_EQ(calls.size(), 2u);
    // Element names, in document order, with their values.
    auto elements = [](const std::string& text) {
        XmlFileInfo document;
        document.Read(text);
        std::vector<std::pair<std::string, std::string>> found;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            size_t open = line.find('<');
            size_t close = line.find('>', open);
            if (open == std::string::npos || close == std::string::npos || line[open + 1] == '/')
                continue;
            std::string name = line.substr(open + 1, close - open - 1);
            if (name != "ItemProcessInstructions")
                found.emplace_back(name, document.GetValue("/ItemProcessInstructions/" + name, true));
        }
        return found;
    };
    using Elements = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(elements(calls[0].fields.back()),
              (Elements{{"ItemNumber", "1"},
                        {"TargetLogicalPocket", "2"},
                        {"RearEndorseLine1", "R1 <&>"},
                        {"RearEndorseLine3", "R3 <&>"},
                        {"RearEndorseLine10", "R10 <&>"},
                        {"FrontStampNumber", "2"},
                        {"FrontStampPosition", "40"}}))
        << calls[0].fields.back();
    EXPECT_EQ(elements(calls[1].fields.back()), (Elements{{"ItemNumber", "2"}, {"TargetLogicalPocket", "1"}}))
        << calls[1].fields.back();
}

// A MICR encoder the device configuration declares is one the application can ask for: the
// capability file describes it with its font, the plug-in is told it is wanted, and the encode text
// set at the pocket decision reaches the plug-in with the item's instructions.
TEST_F(ItemRoadTest, AnEncoderTheDeviceDeclaresTakesTheEncodeTextToThePlugin) {
    std::string configuration = ReadFile(DeviceConfigurationWith("<MicrEncoderPresent>true</MicrEncoderPresent>"));
    configuration.insert(configuration.find("</DeviceConfiguration>"), "<Encoder><Font>CMC7</Font></Encoder>");
    const std::filesystem::path file = home() / "WithEncoder.xml";
    WriteFile(file, configuration);
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario(), PELLIX_SHIPPED_LIBRARY, SCRIPTED_FULL, file.string()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed("[OptionalDevices]\nNeedMicrEncoder=true\n"));

    auto info = [this](const char* section, const char* key) {
        return Text([&](char* buffer, long length) {
            return px.GetTransportInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, length);
        });
    };
    EXPECT_EQ(info("General", "MicrEncoderPresent"), "true");
    EXPECT_EQ(info("Encoder", "Font"), "CMC7");
    ASSERT_EQ(Calls("EnableOptions").size(), 1u);
    XmlFileInfo generic;
    ASSERT_TRUE(generic.Read(Calls("EnableOptions")[0].fields[2]));
    EXPECT_EQ(generic.GetValue("/GenericOptions/OptionalDevices/NeedMicrEncoder", true), "true");

    std::atomic<long> answer{-1};
    OnEvent([&](long id, unsigned long) {
        if (id == EvSetItemOutput)
            answer = px.SetEncodeText(const_cast<char*>(" 000123 "));
    });
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));
    EXPECT_EQ(answer.load(), 0);
    std::map<long, XmlFileInfo*> instructions = Instructions();
    EXPECT_EQ(Value(instructions[1], "/ItemProcessInstructions/EncodeText"), "000123");
    ShutDownAndWait();
}

// Code lines given with the new item reach the record after the NewItem handler and before the
// pocket decision; upstream data adds to them without erasing, only for the wanted OCR lines, and
// its "ItemState#" (not "ItemState") sets the item's state, InProcess when it is missing.
TEST_F(ItemRoadTest, CodeLinesAndTheStateOfTheUpstreamDataAreInTheRecordForThePocketDecision) {
    ASSERT_NO_FATAL_FAILURE(Install(
        "[On StartFeeding]\nStep=State|7\n"
        "Step=NewItemEx|${arg1}|<NewItemData><ItemNumber>41</ItemNumber><MICR1>N1</MICR1><OCR1>O1</OCR1>"
        "<OCR2>O2</OCR2></NewItemData>\n"
        "Step=Wait|ItemCreated|${arg1}|41\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>41</ItemNumber><MICR1></MICR1>"
        "<OCR2>U2</OCR2><ItemState>4</ItemState><ItemState#>3</ItemState#></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=NewItem|${arg1}|42\nStep=Wait|ItemCreated|${arg1}|42\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>42</ItemNumber><OCR1>U1</OCR1>"
        "</ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>41</ItemNumber></ItemFinishedData>\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>42</ItemNumber></ItemFinishedData>\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\nStep=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed("[OptionalDevices]\nNeedOcr=true\nNeedOcrReader1=true\n"
                                               "NeedOcrReader2=false\n[OcrReader1]\nFont=OCRA\n"
                                               "[OcrReader2]\nFont=OCRB\n"));
    std::mutex mutex;
    std::vector<std::string> seen;
    OnEvent([&](long id, unsigned long param) {
        if (id != EvNewItem && id != EvSetItemOutput)
            return;
        std::string line = (id == EvNewItem ? "new " : "decide ") + std::to_string(param);
        line += " MICR1=" + Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
        line += " OCR1=" + Text([this](char* b, long n) { return px.GetOcrText(1, b, n); });
        line += " OCR2=" + Text([this](char* b, long n) { return px.GetOcrText(2, b, n); });
        long state = 0;
        EXPECT_EQ(px.GetItemState(&state), 0);
        line += " state=" + std::to_string(state);
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(line);
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"new 0 MICR1= OCR1= OCR2= state=1",
                                              "decide 1 MICR1=N1 OCR1=O1 OCR2= state=3",
                                              "new 0 MICR1= OCR1= OCR2= state=1",
                                              "decide 2 MICR1= OCR1=U1 OCR2= state=1"}));
    auto calls = Calls("ProcessItem");
    ASSERT_EQ(calls.size(), 2u);
    XmlFileInfo rejected, inProcess;
    rejected.Read(calls[0].fields.back());
    inProcess.Read(calls[1].fields.back());
    EXPECT_EQ(rejected.GetValue("/ItemProcessInstructions/ItemState", true), "PellixItemRejected");
    EXPECT_FALSE(inProcess.PathExists("/ItemProcessInstructions/ItemState"));
}

// A plug-in is told of each created item from interface version 1.3 on, and flow reporting
// follows each instruction with "ItemProcessed" and the application's item id.
struct HandshakeCase {
    const char* name;
    const char* version;
    bool flowReporting;
    bool itemCreated;
};

void PrintTo(const HandshakeCase& c, std::ostream* out) { *out << c.name; }

class ItemHandshakeTest : public ItemRoadTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(ItemHandshakeTest, ThePluginHearsOfItemsAsItsVersionAndTheFlowReportingSay) {
    const HandshakeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(std::string("[General]\nAPIVersion=") + c.version +
                                    "\n[On StartFeeding]\nStep=State|7\nStep=Repeat|${arg3}|2\n"
                                    "Step=NewItem|${arg1}|${item}\n"
                                    "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}"
                                    "</ItemNumber></ItemUpstreamData>\n"
                                    "Step=Wait|ProcessItem|${arg1}\n"
                                    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber>"
                                    "</ItemFinishedData>\n"
                                    "Step=EndRepeat\nStep=FeedingStopped|${arg1}|${arg2}|0\nStep=State|6\n"
                                    "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    std::string method = c.flowReporting ? "EnableFlowReporting(true)" : "EnableFlowReporting(false)";
    char answer[64] = "";
    px.CallPassthroughMethod(method.data(), answer, sizeof answer);
    std::mutex mutex;
    std::vector<std::string> flow;
    OnEvent([&](long id, unsigned long param) {
        if (id == EvPassThroughEvent) {
            std::string name = reinterpret_cast<const char*>(param);
            char args[64] = "";
            px.GetPassThroughEventArgs(args, sizeof args);
            std::lock_guard<std::mutex> lock(mutex);
            flow.push_back(name + "(" + args + ")");
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    EXPECT_EQ(ItemIdsOf("ItemCreated"), c.itemCreated ? (std::vector<std::string>{"1", "2"}) : std::vector<std::string>{});
    EXPECT_EQ(Calls("ProcessItem").size(), 2u);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(flow, c.flowReporting ? (std::vector<std::string>{"ItemProcessed(1)", "ItemProcessed(2)"})
                                    : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Versions, ItemHandshakeTest,
                         ::testing::Values(HandshakeCase{"OnePointTwo", "1.2", false, false},
                                           HandshakeCase{"OnePointThree", "1.3", false, true},
                                           HandshakeCase{"OnePointSevenWithFlowReporting", "1.7-2.4.3", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The application suspends an item in its SetItemOutput handler; the plug-in gets no instructions
// for it until the application continues it, removed or not.
struct SuspensionCase {
    const char* name;
    bool removeFirst;
    const char* stateInInstructions; // empty: no ItemState element
};

void PrintTo(const SuspensionCase& c, std::ostream* out) { *out << c.name; }

class SuspensionTest : public ItemRoadTest, public ::testing::WithParamInterface<SuspensionCase> {};

TEST_P(SuspensionTest, ASuspendedItemWaitsForTheApplicationAndThenGoesOn) {
    const SuspensionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput && param == 2) {
            EXPECT_EQ(px.SuspendItem(), 0);
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 3), 0);
    ASSERT_TRUE(WaitForAppEvent(EvItemIsSuspended));
    EXPECT_EQ(Params(EvItemIsSuspended), std::vector<unsigned long>{2});

    // The plug-in was asked to suspend item number 2 and has no instructions for it yet.
    auto suspends = Calls("SuspendItem");
    ASSERT_EQ(suspends.size(), 1u);
    EXPECT_EQ(suspends[0].fields[2], "2");
    EXPECT_EQ(Instructions().count(2), 0u);

    if (c.removeFirst) {
        EXPECT_EQ(px.RemoveItem(), 0);
    }
    EXPECT_EQ(px.ContinueItem(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    auto instructions = Instructions();
    ASSERT_EQ(instructions.count(2), 1u);
    if (c.stateInInstructions[0] == '\0') {
        EXPECT_FALSE(instructions[2]->PathExists("/ItemProcessInstructions/ItemState"));
    } else {
        EXPECT_EQ(Value(instructions[2], "/ItemProcessInstructions/ItemState"), c.stateInInstructions);
    }
    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1, 2, 3}));
    // Nothing is left suspended.
    EXPECT_NE(px.ContinueItem(), 0);
}

INSTANTIATE_TEST_SUITE_P(Continue, SuspensionTest,
                         ::testing::Values(SuspensionCase{"Continued", false, ""},
                                           SuspensionCase{"RemovedThenContinued", true, "PellixItemDeleted"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every item is suspended in its SetItemOutput handler and an application thread keeps continuing
// whatever is suspended, so continuations land right as the handler returns: each item's
// instructions still reach the plug-in once.
TEST_F(ItemRoadTest, AnItemContinuedAsItsDecisionEndsIsProcessedOnce) {
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    OnEvent([&](long id, unsigned long) {
        if (id == EvSetItemOutput) {
            EXPECT_EQ(px.SuspendItem(), 0);
        }
    });
    std::atomic<bool> stop{false};
    std::thread continuing([&] {
        while (!stop.load()) {
            px.ContinueItem();
            std::this_thread::yield();
        }
    });
    const long items = 60;
    ASSERT_EQ(px.StartFeeding(0, items), 0);
    const bool clear = WaitForAppEvent(EvTrackIsClear, 1, std::chrono::milliseconds(60000));
    stop = true;
    continuing.join();
    ASSERT_TRUE(clear);

    std::map<std::string, int> instructed; // plug-in item id -> ProcessItem calls
    for (const ScriptedLine& line : Calls("ProcessItem")) {
        XmlFileInfo document;
        document.Read(line.fields.back());
        ++instructed[document.GetValue("/ItemProcessInstructions/ItemNumber", true)];
    }
    std::map<std::string, int> once;
    for (long item = 1; item <= items; ++item)
        once[std::to_string(item)] = 1;
    EXPECT_EQ(instructed, once);
    EXPECT_EQ(Params(EvItemInPocket).size(), static_cast<size_t>(items));
    EXPECT_EQ(Params(EvSetItemOutput).size(), static_cast<size_t>(items));
}

// A request to continue that the application makes before its item exists reaches the driver only
// once the item is suspended (the gate holds it): that item is continued and its instructions
// reach the plug-in.
namespace continuegate {
std::mutex mutex;
std::condition_variable changed;
bool entered = false;
bool open = false;

void Hold() {
    std::unique_lock<std::mutex> lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [] { return open; });
}
} // namespace continuegate

TEST_F(ItemRoadTest, AContinueRequestedBeforeTheItemWasSuspendedProcessesTheItemItContinued) {
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario(), PELLIX_HOOKED_LIBRARY));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    auto setGate = reinterpret_cast<void (*)(void (*)())>(Symbol("PellixTest_SetContinueGate"));
    ASSERT_NE(setGate, nullptr);
    OnEvent([&](long id, unsigned long) {
        if (id == EvSetItemOutput) {
            EXPECT_EQ(px.SuspendItem(), 0);
        }
    });
    {
        std::lock_guard<std::mutex> lock(continuegate::mutex);
        continuegate::entered = false;
        continuegate::open = false;
    }
    setGate(&continuegate::Hold);
    std::atomic<long> continued{-1};
    std::thread continuing([&] { continued = px.ContinueItem(); });
    bool entered;
    {
        std::unique_lock<std::mutex> lock(continuegate::mutex);
        entered = continuegate::changed.wait_for(lock, std::chrono::seconds(10), [] { return continuegate::entered; });
    }
    const bool started = entered && px.StartFeeding(0, 1) == 0;
    const bool suspended = started && WaitForAppEvent(EvItemIsSuspended);
    {
        std::lock_guard<std::mutex> lock(continuegate::mutex);
        continuegate::open = true;
    }
    continuegate::changed.notify_all();
    continuing.join();
    setGate(nullptr);
    ASSERT_TRUE(entered);
    ASSERT_TRUE(started);
    ASSERT_TRUE(suspended);

    EXPECT_EQ(continued.load(), 0);
    EXPECT_TRUE(WaitForAppEvent(EvTrackIsClear)) << "state " << State();
    EXPECT_EQ(Calls("ProcessItem").size(), 1u);
    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1}));
}

// ClearTrack in the middle of a feed: the plug-in is asked to clear the track, and the items after
// the request are rejected without the application being told of them.
TEST_F(ItemRoadTest, ClearTrackRejectsTheItemsThatFollow) {
    ASSERT_NO_FATAL_FAILURE(Install(ItemFeedScenario()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    std::atomic<long> clearResult{-1};
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput && param == 2)
            clearResult = px.ClearTrack();
    });
    ASSERT_EQ(px.StartFeeding(0, 4), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    EXPECT_EQ(clearResult.load(), 0);
    EXPECT_EQ(Calls("ClearTrack").size(), 1u);
    EXPECT_EQ(Params(EvNewItem).size(), 2u);
    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1, 2}));
    auto instructions = Instructions();
    for (long item : {3L, 4L}) {
        EXPECT_EQ(Value(instructions[item], "/ItemProcessInstructions/ItemState"), "PellixItemRejected") << item;
        EXPECT_EQ(Value(instructions[item], "/ItemProcessInstructions/TargetLogicalPocket"), "3") << item;
    }
    EXPECT_EQ(ItemIdsOf("ItemCompleted"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(Params(EvTrackIsClear).size(), 1u);
}

// ClearTrack outside Feeding is refused for the transport's state before anything of the plug-in is
// looked at: during a start-up the plug-in (and its interface version) is being loaded on the
// driver's thread.
TEST_F(ItemRoadTest, ClearTrackOutsideFeedingIsRefusedForTheStateBeforeThePluginIsLookedAt) {
    ASSERT_NO_FATAL_FAILURE(Install("[General]\nAPIVersion=1.6\n" + ItemFeedScenario()));
    std::atomic<bool> started{false};
    std::atomic<long> accepted{0};
    std::thread asking([&] {
        while (!started.load() || State() != 2) {
            if (px.ClearTrack() == 0)
                ++accepted;
        }
    });
    started = true;
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    asking.join();
    EXPECT_EQ(accepted.load(), 0);

    ASSERT_NE(px.ClearTrack(), 0);
    RingReader log(m_RingName);
    EXPECT_TRUE(log.HasLine("ERROR[Wrong State]: PellixDriverBase::ClearTrack called in TransportChangeOptions"));
    EXPECT_FALSE(log.HasLine("ClearTrack() is not supported on this transport"))
        << "a plug-in below 1.7 is told of only while feeding";
}

// ClearTrack asked inside an item's ItemInPocket: that item is in its pocket already and keeps its
// output and its place in the image file set. When the plug-in refuses the request, every item is
// left as it was: all of them reach their pocket event and the set.
struct ClearInPocketCase {
    const char* name;
    const char* answer;   // the plug-in's ClearTrack flag
    long expectedResult;  // Pellix_ClearTrack's answer
};

class ClearTrackInItemInPocket : public ItemRoadTest, public ::testing::WithParamInterface<ClearInPocketCase> {};

TEST_P(ClearTrackInItemInPocket, TheItemInItsPocketKeepsItsOutput) {
    const ClearInPocketCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(std::string("[Answers]\nPluginHandlesImageFileSets=0\nClearTrack=") +
                                    c.answer + "\n" + ItemFeedScenario()));
    const std::filesystem::path root = home() / "capture";
    ASSERT_NO_FATAL_FAILURE(
        StartToReadyToFeed(std::string(ItemOptions) +
                               "[FrontImage1]\nStorageFile=FIM\n[RearImage2]\nStorageFile=RI2\n"
                               "[Imaging]\nRootCaptureDirectory=" +
                               root.string() + "\n",
                           [this] {
                               ASSERT_EQ(px.SetImageFileSetDirectory(const_cast<char*>("RUN1")), 0);
                               ASSERT_EQ(px.SetImageFileSetName(const_cast<char*>("SET1")), 0);
                           }));
    std::atomic<long> clearResult{-1};
    std::atomic<long> stateAfter{-1};
    std::atomic<long> pocketAfter{-1};
    OnEvent([&](long id, unsigned long param) {
        if (id != EvItemInPocket || param != 2)
            return;
        clearResult = px.ClearTrack();
        long state = -1, pocket = -1;
        px.GetItemState(&state);
        px.GetFinalPhysicalPocket(&pocket);
        stateAfter = state;
        pocketAfter = pocket;
    });
    ASSERT_EQ(px.StartFeeding(0, 4), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));
    EXPECT_EQ(c.expectedResult, clearResult.load());
    EXPECT_EQ(Calls("ClearTrack").size(), 1u);
    EXPECT_EQ(2, stateAfter.load()) << "not PellixItemInPocket";
    EXPECT_NE(3, pocketAfter.load()) << "the item in its pocket was sent to the reject pocket";
    const std::vector<unsigned long> pocketed = Params(EvItemInPocket);
    ShutDownAndWait();

    const std::string index = ReadFile(root / "RUN1" / "SET1.IDX");
    ASSERT_GE(index.size(), 512u) << "no set written";
    std::vector<unsigned long> filed;
    for (size_t offset = 512; offset + 512 <= index.size(); offset += 512) {
        unsigned long id = 0;
        for (size_t i = 0; i < 4; ++i)
            id |= static_cast<unsigned long>(static_cast<uint8_t>(index[offset + i])) << (8 * i);
        filed.push_back(id);
    }
    EXPECT_NE(std::find(filed.begin(), filed.end(), 2ul), filed.end()) << "the item in its pocket is not in the set";
    // Every item the application got in its pocket is filed; a refused request leaves all four
    // on their usual road.
    for (unsigned long id : pocketed)
        EXPECT_NE(std::find(filed.begin(), filed.end(), id), filed.end()) << "item " << id << " is not in the set";
    if (c.expectedResult != 0) {
        EXPECT_EQ(pocketed, (std::vector<unsigned long>{1, 2, 3, 4}));
        EXPECT_EQ(filed, (std::vector<unsigned long>{1, 2, 3, 4}));
    } else {
        // An item announced before the request may still reach its pocket event.
        ASSERT_GE(pocketed.size(), 2u);
        EXPECT_EQ(pocketed[0], 1u);
        EXPECT_EQ(pocketed[1], 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(root / "RUN1" / "Default.IDX"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ClearTrackInItemInPocket,
                         ::testing::Values(ClearInPocketCase{"Refused", "0", 2}, ClearInPocketCase{"Taken", "1", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A root capture folder that could never take a set's files refuses EnableOptions, with a log line
// naming it; the transport stays in ChangeOptions and takes a usable root at the next attempt.
TEST_F(ItemRoadTest, AnUnusableCaptureRootRefusesEnableOptions) {
    ASSERT_NO_FATAL_FAILURE(Install("[Answers]\nPluginHandlesImageFileSets=0\n" + ItemFeedScenario()));
    const std::filesystem::path file = home() / "plain-file";
    WriteFile(file, "not a folder");
    const std::filesystem::path fifo = home() / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        std::string root;
        std::string line;
    } cases[] = {
        {file.string(), "ERROR: Unable to write to image capture root directory: \"" + file.string() + "\""},
        {fifo.string(), "ERROR: Unable to write to image capture root directory: \"" + fifo.string() + "\""},
        // A folder even the owner of every file cannot write in.
        {"/proc/self", "ERROR: Unable to write to image capture root directory: \"/proc/self\""},
        {(file / "below").string(), "creating capture root directory: \"" + (file / "below").string() + "\""},
    };
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    const std::string options =
        Text([this](char* buffer, long length) { return px.GetGenericOptionFileName(buffer, length); });
    auto write = [&](const std::string& root) {
        WriteFile(options, std::string(ItemOptions) + "[FrontImage1]\nStorageFile=FIM\n[Imaging]\nRootCaptureDirectory=" +
                               root + "\n");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        write(c.root);
        EXPECT_EQ(px.EnableOptions(), 2);
        EXPECT_EQ(State(), 2) << "not in ChangeOptions";
        EXPECT_TRUE(RingReader(m_RingName).HasLine(c.line));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(ReadFile(file), "not a folder");
    write((home() / "capture").string());
    EXPECT_EQ(px.EnableOptions(), 0);
    EXPECT_TRUE(WaitForAppEvent(EvReadyToFeed));
    EXPECT_TRUE(std::filesystem::is_directory(home() / "capture"));
    ShutDownAndWait();
}

// A refused ClearTrack changes nothing: the items that follow go on as usual.
TEST_F(ItemRoadTest, ClearTrackIsRefusedForAPluginBeforeInterfaceOnePointSeven) {
    ASSERT_NO_FATAL_FAILURE(Install("[General]\nAPIVersion=1.6-1\n" + ItemFeedScenario()));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    std::atomic<long> clearResult{-1};
    OnEvent([&](long id, unsigned long param) {
        if (id == EvSetItemOutput && param == 1)
            clearResult = px.ClearTrack();
    });
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));
    EXPECT_NE(clearResult.load(), 0);
    EXPECT_TRUE(Calls("ClearTrack").empty());
    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1, 2}));
    auto instructions = Instructions();
    ASSERT_EQ(instructions.count(2), 1u);
    EXPECT_FALSE(instructions[2]->PathExists("/ItemProcessInstructions/ItemState"));
}

// A plug-in's reports that name an item it never created are logged and change nothing; the item
// it did create goes its way.
TEST_F(ItemRoadTest, ReportsForAnItemThatDoesNotExistAreLoggedAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Install(
        "[On StartFeeding]\n"
        "Step=State|7\n"
        "Step=NewItem|${arg1}|1\n"
        "Step=Wait|ItemCreated|${arg1}|1\n"
        "Step=NewImage|${arg1}|@bytes:64|@size|<NewImage><ItemNumber>99</ItemNumber><Side>Front</Side>"
        "<ColorType>Bitonal</ColorType></NewImage>\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>99</ItemNumber></ItemUpstreamData>\n"
        "Step=SetItemReference|${arg1}|4660|99\n"
        "Step=GetItemReference|${arg1}||99\n"
        "Step=GetPellixAppID|${arg1}|99|\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>99</ItemNumber></ItemFinishedData>\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>1</ItemNumber></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>1</ItemNumber></ItemFinishedData>\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\n"
        "Step=State|6\n"
        "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    EXPECT_EQ(Params(EvSetItemOutput), (std::vector<unsigned long>{1}));
    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1}));
    EXPECT_EQ(Calls("ProcessItem").size(), 1u);
    RingReader log(m_RingName);
    for (const char* line : {"ERROR: Received NewImage for item 99, which does not exist.",
                             "ERROR: Received EndOfUpstreamData for item 99, which does not exist.",
                             "ERROR: Received PluginItemFinished for item 99, which does not exist.",
                             "ERROR: GetPellixAppID for item 99, which does not exist."})
        EXPECT_TRUE(log.HasLine(line)) << line;
    EXPECT_EQ(log.CountLines("ERROR: Unable to locate item id 99"), 2u);
    // The callbacks answer failure; the out values are cleared.
    auto answer = [this](const std::string& callback) {
        auto lines = HostCalls(callback);
        return lines.empty() ? std::vector<std::string>{} : lines[0].fields;
    };
    using Fields = std::vector<std::string>;
    EXPECT_EQ(answer("SetItemReference"), (Fields{"SetItemReference", "SCRIPTED0", "4660", "99", "=0"}));
    EXPECT_EQ(answer("GetItemReference"),
              (Fields{"GetItemReference", "SCRIPTED0", "", "99", "=0", RecordAddress(nullptr)}));
    EXPECT_EQ(answer("GetPellixAppID"), (Fields{"GetPellixAppID", "SCRIPTED0", "99", "", "=0", "0"}));
}

// The plug-in reports an item's upstream data twice: the item gets one pocket decision and its
// instructions once. The second report comes after the item was released, while the application
// holds it suspended, or (with the application holding its events) before the first decision.
struct SecondUpstreamCase {
    const char* name;
    const char* between; // the plug-in's steps between the first report and the second
    const char* after;   // and after the second
    bool suspend;        // the application suspends the item in its SetItemOutput handler
    bool holdEvents;     // the application holds its events from its NewItem handler on
    const char* micrInPocket;
    const char* logged; // why the second report was not followed
};

void PrintTo(const SecondUpstreamCase& c, std::ostream* out) { *out << c.name; }

class SecondUpstreamDataTest : public ItemRoadTest, public ::testing::WithParamInterface<SecondUpstreamCase> {};

TEST_P(SecondUpstreamDataTest, TheItemIsDecidedAndInstructedOnce) {
    const SecondUpstreamCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(
        std::string("[On StartFeeding]\n"
                    "Step=State|7\n"
                    "Step=NewItem|${arg1}|1\n"
                    "Step=Wait|ItemCreated|${arg1}|1\n"
                    "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>1</ItemNumber>"
                    "<MICR1>first</MICR1></ItemUpstreamData>\n") +
        c.between +
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>1</ItemNumber>"
        "<MICR1>second</MICR1><ItemState#>3</ItemState#></ItemUpstreamData>\n" +
        c.after +
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>1</ItemNumber></ItemFinishedData>\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\n"
        "Step=State|6\n"
        "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    std::mutex mutex;
    std::vector<std::string> inPocket;
    OnEvent([&](long id, unsigned long) {
        if (id == EvNewItem && c.holdEvents) {
            EXPECT_EQ(px.DisableEvents(1), 0);
        } else if (id == EvSetItemOutput) {
            EXPECT_EQ(px.SetTargetLogicalPocket(2), 0);
            if (c.suspend) {
                EXPECT_EQ(px.SuspendItem(), 0);
            }
        } else if (id == EvItemInPocket) {
            std::string micr = Text([this](char* b, long n) { return px.GetMicrText(1, b, n); });
            std::lock_guard<std::mutex> lock(mutex);
            inPocket.push_back(micr);
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    if (c.suspend || c.holdEvents) {
        // Both reports handled on the driver's thread before the application lets the item go on.
        const RingReader log(m_RingName);
        const char* const handled = "<- ScannerPlugIn_XptDriver::OnPluginEndOfUpstreamData()";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log.CountLines(handled) < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(log.CountLines(handled), 2u);
        if (c.holdEvents) {
            ASSERT_EQ(px.DisableEvents(0), 0);
        }
        if (c.suspend) {
            ASSERT_TRUE(WaitForAppEvent(EvItemIsSuspended));
            EXPECT_EQ(px.ContinueItem(), 0);
        }
    }
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear)) << "state " << State();

    EXPECT_EQ(Params(EvSetItemOutput), (std::vector<unsigned long>{1}));
    EXPECT_EQ(Params(EvItemIsSuspended).size(), c.suspend ? 1u : 0u);
    auto instructions = Instructions();
    EXPECT_EQ(Calls("ProcessItem").size(), 1u);
    EXPECT_EQ(Value(instructions[1], "/ItemProcessInstructions/TargetLogicalPocket"), "2");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(inPocket, std::vector<std::string>{c.micrInPocket});
    EXPECT_TRUE(RingReader(m_RingName).HasLine(c.logged)) << c.logged;
}

const char* const ReportIgnored =
    "ERROR: Received EndOfUpstreamData for item 1, whose pocket decision is made. Ignoring message.";

INSTANTIATE_TEST_SUITE_P(
    Reports, SecondUpstreamDataTest,
    ::testing::Values(SecondUpstreamCase{"AfterTheItemWasReleased", "Step=Wait|ProcessItem|${arg1}\n", "", false,
                                         false, "first", ReportIgnored},
                      SecondUpstreamCase{"WhileTheItemIsSuspended", "Step=Wait|SuspendItem|${arg1}\n",
                                         "Step=Wait|ProcessItem|${arg1}\n", true, false, "first", ReportIgnored},
                      // The second report's code line reaches the record before the decision.
                      SecondUpstreamCase{"BeforeTheFirstDecisionWhileTheApplicationHoldsEvents", "",
                                         "Step=Wait|ProcessItem|${arg1}\n", false, true, "second",
                                         "ERROR: SetItemOutput for item 1, whose pocket decision is made. Ignoring request."}),
    [](const auto& info) { return std::string(info.param.name); });

// The plug-in owns its reference of an item and must clear it in ItemCompleted; one that does not
// is told so in the log, once per item, and the items still leave the list.
TEST_F(ItemRoadTest, AnItemReferenceLeftSetAfterItemCompletedIsLoggedForEachItem) {
    ASSERT_NO_FATAL_FAILURE(Install(
        "[On StartFeeding]\n"
        "Step=State|7\n"
        "Step=Repeat|${arg3}|2\n"
        "Step=NewItem|${arg1}|${item}\n"
        "Step=Wait|ItemCreated|${arg1}|${item}\n"
        "Step=SetItemReference|${arg1}|4660|${item}\n"
        "Step=GetItemReference|${arg1}||${item}\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></"
        "ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
        "Step=Wait|ItemCompleted|${arg1}|${item}\n"
        "Step=EndRepeat\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\n"
        "Step=State|6\n"
        "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    EXPECT_EQ(Params(EvItemInPocket), (std::vector<unsigned long>{1, 2}));
    EXPECT_EQ(ItemIdsOf("ItemCompleted"), (std::vector<std::string>{"1", "2"}));
    for (const ScriptedLine& line : HostCalls("GetItemReference"))
        EXPECT_EQ(line.fields.back(), RecordAddress(reinterpret_cast<void*>(4660))) << line.Text();
    EXPECT_EQ(RingReader(m_RingName).CountLines(
                  "ERROR: Plug-in item reference should have been nulled out before returning from ItemCompleted."),
              2u);
}

// A second image for the same side and colour type replaces the first, an image of a colour type
// without a name in the table is dropped, and the finish report's state and pocket are what the
// application reads; the track is reported clear once, after feeding ended.
TEST_F(ItemRoadTest, TheLastImageOfASlotAndTheFinishReportsStateAndPocketAreWhatTheApplicationReads) {
    ASSERT_NO_FATAL_FAILURE(Install(
        "[On StartFeeding]\n"
        "Step=State|7\n"
        "Step=Repeat|${arg3}|2\n"
        "Step=NewItem|${arg1}|${item}\n"
        "Step=Wait|ItemCreated|${arg1}|${item}\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=NewImage|${arg1}|@bytes:100|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
        "<Side>Front</Side><ColorType>Bitonal</ColorType></NewImage>\n"
        "Step=NewImage|${arg1}|@bytes:200|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
        "<Side>Front</Side><ColorType>BITONAL</ColorType></NewImage>\n"
        "Step=NewImage|${arg1}|@bytes:30|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
        "<Side>Rear</Side><ColorType>Sepia</ColorType></NewImage>\n"
        "Step=NewImage|${arg1}|@bytes:40|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
        "<Side>Back</Side><ColorType>color</ColorType></NewImage>\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber>"
        "<ItemState#>3</ItemState#><FinalPhysicalPocket>7</FinalPhysicalPocket></ItemFinishedData>\n"
        "Step=EndRepeat\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\n"
        "Step=State|6\n"
        "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));
    ClearAppEvents();
    std::mutex mutex;
    std::vector<PocketedItem> pocketed;
    std::vector<std::vector<uint8_t>> frontColour, rearAny;
    OnEvent([&](long id, unsigned long param) {
        if (id != EvItemInPocket)
            return;
        PocketedItem item = ReadPocketedItem(param);
        std::vector<uint8_t> colour = ImageBytes(0, 2);
        std::vector<uint8_t> rear;
        for (long colorType = 0; colorType <= 5; ++colorType) {
            std::vector<uint8_t> bytes = ImageBytes(1, colorType);
            rear.insert(rear.end(), bytes.begin(), bytes.end());
        }
        std::lock_guard<std::mutex> lock(mutex);
        pocketed.push_back(std::move(item));
        frontColour.push_back(std::move(colour));
        rearAny.push_back(std::move(rear));
    });
    ASSERT_EQ(px.StartFeeding(0, 2), 0);
    ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(pocketed.size(), 2u);
    for (size_t i = 0; i < pocketed.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(pocketed[i].front, PatternBytes(200)) << "the second image replaced the first";
        EXPECT_EQ(frontColour[i], PatternBytes(40)) << "any side but Rear is the front";
        EXPECT_TRUE(rearAny[i].empty()) << "the image of an unknown colour type is dropped";
        EXPECT_EQ(pocketed[i].state, 3) << "PellixItemRejected, as the plug-in finished it";
        EXPECT_EQ(pocketed[i].pocket, 7);
    }
    EXPECT_EQ(Params(EvTrackIsClear).size(), 1u);
    const std::vector<RecordedEvent> events = AppEvents();
    const auto clear = std::find_if(events.begin(), events.end(),
                                    [](const RecordedEvent& e) { return e.id == EvTrackIsClear; });
    const auto stopped = std::find_if(events.begin(), events.end(),
                                      [](const RecordedEvent& e) { return e.id == EvFeedingStopped; });
    EXPECT_LT(stopped - events.begin(), clear - events.begin()) << "not while feeding";
    EXPECT_EQ(RingReader(m_RingName).CountLines("BILHWM 1"), 1u);
}

// The device goes away while pocketed items' reports are still queued: their data reaches the
// application, the item still in process is deleted, and the transport dies.
TEST_F(ItemRoadTest, ADeviceLostMidFeedLosesNoPocketedItemAndEndsInIsDead) {
    std::string scenario = "[On StartFeeding]\nStep=State|7\n";
    for (int item = 1; item <= 3; ++item)
        scenario += "Step=NewItem|${arg1}|" + std::to_string(item) + "\nStep=Wait|ItemCreated|${arg1}|" +
                    std::to_string(item) + "\n";
    for (int item = 1; item <= 3; ++item)
        scenario += "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>" + std::to_string(item) +
                    "</ItemNumber><MICR1>M" + std::to_string(item) + "</MICR1></ItemUpstreamData>\n";
    scenario += "Step=Wait|ProcessItem|${arg1}\nStep=Wait|ProcessItem|${arg1}\nStep=Wait|ProcessItem|${arg1}\n";
    for (int item = 1; item <= 2; ++item)
        scenario += "Step=NewImage|${arg1}|@bytes:" + std::to_string(item) +
                    "00|@size|<NewImage><ItemNumber>" + std::to_string(item) +
                    "</ItemNumber><Side>Front</Side><ColorType>Bitonal</ColorType></NewImage>\n"
                    "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>" +
                    std::to_string(item) + "</ItemNumber><FinalPhysicalPocket>2</FinalPhysicalPocket>"
                    "</ItemFinishedData>\n";
    scenario += "Step=DeviceDisconnected|${arg1}\n";
    ASSERT_NO_FATAL_FAILURE(Install(scenario));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(ItemOptions));

    std::mutex mutex;
    std::vector<PocketedItem> pocketed;
    OnEvent([&](long id, unsigned long param) {
        if (id != EvItemInPocket)
            return;
        bool first;
        {
            std::lock_guard<std::mutex> lock(mutex);
            first = pocketed.empty();
        }
        // The first pocket event holds the core until the plug-in has lost its device, so that
        // the second item's finish is still queued when the device goes.
        if (first) {
            EXPECT_TRUE(WaitForHostCall("DeviceDisconnected"));
        }
        PocketedItem item = ReadPocketedItem(param);
        std::lock_guard<std::mutex> lock(mutex);
        pocketed.push_back(std::move(item));
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForShutDownEvent());

    std::vector<RecordedEvent> tail = AppEventsFrom(EvItemInPocket);
    EXPECT_EQ(tail, (std::vector<RecordedEvent>{{EvItemInPocket, 1},
                                                {EvItemInPocket, 2},
                                                {EvItemInPocket, 3},
                                                {EvIsDead, 0},
                                                NewState(7, 5),
                                                {EvShuttingDown, 0},
                                                NewState(0, 7),
                                                {EvShutDown, 0}}));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(pocketed.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(pocketed[i].micr, "M" + std::to_string(i + 1));
        EXPECT_EQ(pocketed[i].state, 2); // in its pocket
        EXPECT_EQ(pocketed[i].pocket, 2);
        EXPECT_EQ(pocketed[i].front, PatternBytes(static_cast<size_t>(i + 1) * 100));
    }
    EXPECT_EQ(pocketed[2].micr, "M3");
    EXPECT_EQ(pocketed[2].state, 4); // deleted: it never reached a pocket
}

} // namespace
