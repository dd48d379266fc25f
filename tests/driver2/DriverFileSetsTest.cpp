// The texts of image file sets and the data stored with an item: their limits, the states that
// allow them, when a new set begins, and how item text and item data share one field.

#include "DriverTestSupport.h"

#include <functional>

namespace pellix::test {
namespace {

class DriverFileSetsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        BringToReadyToFeed();
        driver->m_bImagesRequested.store(true);
    }

    void Feeding() {
        StartFeedingFromMainHopper();
        FeedNewItem();
    }
    void InState(PellixTransportStates state) { driver->m_PellixState.store(state); }

    // A record holds the line, or as much of it as a record takes.
    bool HasLineOrItsStart(const std::string &line) {
        for (const LogLine &logged : LogLines()) {
            if (logged.text.size() >= std::min<size_t>(line.size(), 200) && line.rfind(logged.text, 0) == 0)
                return true;
        }
        return false;
    }
};

TEST_F(DriverFileSetsTest, EachTextTakesItsMaximumLengthAndRefusesOneCharacterMore) {
    struct Case {
        const char *name;
        size_t length;
        bool accepted;
        bool withItem;
        std::function<long(TestDriver &, const char *)> call;
        std::string refusal; // the line logged for the refusal, before the text
    };
    auto directory = [](TestDriver &d, const char *t) { return d.SetImageFileSetDirectory(t) ? 0L : 10L; };
    auto name = [](TestDriver &d, const char *t) { return long(d.SetImageFileSetNameEx(t)); };
    auto header = [](TestDriver &d, const char *t) { return long(d.SetImageFileSetHeaderTextEx(t)); };
    auto itemText = [](TestDriver &d, const char *t) { return long(d.SetImageFileSetItemTextEx(t)); };
    const Case cases[] = {
        {"folder of 8", 8, true, false, directory, ""},
        {"folder of 9", 9, false, false, directory,
         "ERROR: SetImageFileSetDirectory()Directory name is too long (\""},
        {"name of 8", 8, true, false, name, ""},
        {"name of 9", 9, false, false, name, "ERROR: SetImageFileSetName() Name is too long (\""},
        {"header of 128", 128, true, false, header, ""},
        {"header of 129", 129, false, false, header,
         "ERROR: SetImageFileSetHeaderText() Text is too long (\""},
        {"item text of 230", 230, true, true, itemText, ""},
        {"item text of 231", 231, false, true, itemText,
         "ERROR: PellixDriverBase::SetImageFileSetItemTextEx Text is too long (\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text(c.length, 'a');
        // Folder and header change only while options change; item text only with an item.
        if (c.withItem)
            Feeding();
        else
            InState(TransportChangeOptions);
        ClearLog();
        EXPECT_EQ(c.call(*driver, text.c_str()), c.accepted ? 0 : 10);
        if (!c.accepted) {
            std::string limit = std::to_string(c.length - 1);
            EXPECT_TRUE(HasLineOrItsStart(c.refusal + text + "\"). Max length is " + limit + " characters."))
                << LogText();
        }
        driver->ClearItemList();
        InState(TransportReadyToFeed);
    }
    {
        auto lock = driver->LockItems();
        EXPECT_EQ(driver->m_ImageFileSetHeaderText, std::string(128, 'a'));
    }
    EXPECT_EQ(driver->GetImageFileSetDirectory(), std::string(8, 'a'));
    EXPECT_EQ(driver->GetImageFileSetName(), std::string(8, 'a'));
    EXPECT_EQ(driver->GetImageFileSetHeaderText(), std::string(128, 'a'));
}

TEST_F(DriverFileSetsTest, EachSetterIsRefusedOutsideItsStates) {
    struct Case {
        const char *qualifiedName;
        std::vector<PellixTransportStates> allowed;
        std::function<long(TestDriver &)> call;
    };
    const Case cases[] = {
        {"PellixDriverBase::SetImageFileSetDirectory",
         {TransportChangeOptions},
         [](TestDriver &d) { return d.SetImageFileSetDirectory("dir") ? 0L : 2L; }},
        {"PellixDriverBase::SetImageFileSetHeaderTextEx",
         {TransportChangeOptions},
         [](TestDriver &d) { return long(d.SetImageFileSetHeaderTextEx("head")); }},
        {"PellixDriverBase::SetImageFileSetNameEx",
         {TransportChangeOptions, TransportEnablingOptions, TransportReadyToFeed, TransportFeeding},
         [](TestDriver &d) { return long(d.SetImageFileSetNameEx("set")); }},
        {"PellixDriverBase::SetImageFileSetItemTextEx",
         {TransportReadyToFeed, TransportFeeding},
         [](TestDriver &d) { return long(d.SetImageFileSetItemTextEx("text")); }},
    };
    FeedNewItem();
    for (const Case &c : cases) {
        for (int s = TransportShutDown; s <= TransportStartingCleaning; ++s) {
            auto state = static_cast<PellixTransportStates>(s);
            SCOPED_TRACE(std::string(c.qualifiedName) + " in " + PellixLogName(state));
            InState(state);
            ClearLog();
            bool allowed = std::find(c.allowed.begin(), c.allowed.end(), state) != c.allowed.end();
            EXPECT_EQ(c.call(*driver), allowed ? 0 : 2);
            EXPECT_EQ(HasLine("ERROR[Wrong State]: " + std::string(c.qualifiedName) + " called in " +
                              PellixLogName(state)),
                      !allowed)
                << LogText();
        }
    }
}

TEST_F(DriverFileSetsTest, AnEmptyNameIsTakenOnlyInReadyToFeedAndEndsTheSetAtTheYoungestItem) {
    struct Case {
        PellixTransportStates state;
        long code;
    };
    const Case cases[] = {{TransportChangeOptions, 2},
                          {TransportEnablingOptions, 2},
                          {TransportFeeding, 2},
                          {TransportReadyToFeed, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(PellixLogName(c.state));
        InState(c.state);
        ClearLog();
        EXPECT_EQ(driver->SetImageFileSetNameEx(""), c.code);
        EXPECT_EQ(HasLine("ERROR[Wrong State]: PellixDriverBase::SetImageFileSetNameEx called in " +
                          PellixLogName(c.state)),
                  c.code == 2);
        EXPECT_EQ(driver->GetImageFileSetName(), c.code == 0 ? "" : "Default");
    }

    // With items in the list, the youngest becomes the last item of the running set.
    InState(TransportFeeding);
    FeedNewItem();
    FeedNewItem();
    EXPECT_EQ(driver->SetImageFileSetNameEx("run"), 0);
    InState(TransportReadyToFeed);
    EXPECT_EQ(driver->SetImageFileSetNameEx(nullptr), 0);
    auto lock = driver->LockItems();
    ASSERT_EQ(driver->m_ItemList.ItemCount(), 2u);
    EXPECT_FALSE(driver->m_ItemList.GetEldestItem()->IsLastItemInFileSet());
    EXPECT_TRUE(driver->m_ItemList.GetYoungestItem()->IsLastItemInFileSet());
}

TEST_F(DriverFileSetsTest, ANewSetBeginsOnlyWhenTheFolderOrTheNameReallyChanges) {
    struct Case {
        const char *name;
        std::function<void(TestDriver &)> change;
        bool newSet;
    };
    const Case cases[] = {
        {"the same folder again", [](TestDriver &d) { EXPECT_TRUE(d.SetImageFileSetDirectory("dir")); },
         false},
        {"another folder", [](TestDriver &d) { EXPECT_TRUE(d.SetImageFileSetDirectory("other")); }, true},
        {"the name in other case", [](TestDriver &d) { EXPECT_EQ(d.SetImageFileSetNameEx("ABC"), 0); },
         false},
        {"another name", [](TestDriver &d) { EXPECT_EQ(d.SetImageFileSetNameEx("abd"), 0); }, true},
        {"a header text", [](TestDriver &d) { EXPECT_EQ(d.SetImageFileSetHeaderTextEx("header"), 0); },
         false},
    };
    InState(TransportChangeOptions);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(driver->SetImageFileSetDirectory("dir"));
        EXPECT_EQ(driver->SetImageFileSetNameEx("abc"), 0);
        driver->m_bNewImageFileSet = false;
        c.change(*driver);
        EXPECT_EQ(driver->m_bNewImageFileSet, c.newSet);
    }
    // The name is stored as given.
    EXPECT_EQ(driver->SetImageFileSetNameEx("ABC"), 0);
    EXPECT_EQ(driver->GetImageFileSetName(), "ABC");
}

TEST_F(DriverFileSetsTest, TheFolderAndTheNameMustEachBeOnePlainPathElement) {
    InState(TransportChangeOptions);
    EXPECT_TRUE(driver->SetImageFileSetDirectory("keep"));
    EXPECT_EQ(driver->SetImageFileSetNameEx("keep"), 0);
    for (const char *text : {"a/b", "/", "..", ".", "../x", "/etc"}) {
        SCOPED_TRACE(text);
        ClearLog();
        EXPECT_FALSE(driver->SetImageFileSetDirectory(text));
        EXPECT_EQ(driver->SetImageFileSetNameEx(text), PellixReturn_RequestOutOfRange);
        EXPECT_TRUE(
            HasLine("ERROR: SetImageFileSetDirectory()Directory name must be a single folder name (\"" +
                    std::string(text) + "\")."))
            << LogText();
        EXPECT_TRUE(HasLine("ERROR: SetImageFileSetName() Name must be a single file name (\"" +
                            std::string(text) + "\")."));
    }
    EXPECT_EQ(driver->GetImageFileSetDirectory(), "keep");
    EXPECT_EQ(driver->GetImageFileSetName(), "keep");
    EXPECT_TRUE(driver->SetImageFileSetDirectory("a.b..c"));
    EXPECT_EQ(driver->SetImageFileSetNameEx("..x"), 0);
}

TEST_F(DriverFileSetsTest, ItemTextAndItemDataShareOneFieldOfTheCurrentItem) {
    Feeding();
    std::string text;
    EXPECT_EQ(driver->SetImageFileSetItemTextEx("ABCDEF"), 0);
    EXPECT_EQ(driver->SetImageFileSetItemTextEx("XY"), 0);
    EXPECT_EQ(driver->GetImageFileSetItemTextEx(text), 0);
    EXPECT_EQ(text, "XY");

    std::vector<char> data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251 + 1);
    data[5] = 0;
    EXPECT_EQ(driver->SetImageFileSetItemBinData(data.data(), 300), 0);
    EXPECT_EQ(driver->GetImageFileSetItemText(), std::string(data.data(), 5));

    std::vector<char> buffer(240, '#');
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer.data(), 230), PellixReturn_TargetMemoryIsTooSmall);
    EXPECT_TRUE(HasLine("ERROR: GetImageFileSetItemBinData()Target buffer is too small"));
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer.data(), 231), 0);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 231, data.begin()));
    EXPECT_EQ(buffer[231], '#');
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(nullptr, 231), PellixReturn_TargetMemoryIsNotWritable);
    EXPECT_TRUE(HasLine("ERROR: GetImageFileSetItemBinData()Unable to write all bytes to target buffer"));

    EXPECT_EQ(driver->SetImageFileSetItemText("QR"), true);
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer.data(), 2), 0);
    EXPECT_EQ(std::string(buffer.data(), 2), "QR");
}

TEST_F(DriverFileSetsTest, ItemDataIsRefusedWithoutImagingWithoutAnItemAndForABadByteCount) {
    char data[4] = {1, 2, 3, 4};
    char buffer[8] = {};
    std::string text = "was";
    // No item yet.
    EXPECT_EQ(driver->SetImageFileSetItemBinData(data, 4), PellixReturn_NoCurrentItem);
    EXPECT_TRUE(HasLine("ERROR: SetImageFileSetItemBinDataEx()No currrent item.")) << LogText();
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer, 8), PellixReturn_NoCurrentItem);
    EXPECT_TRUE(HasLine("ERROR: GetImageFileSetItemBinData()No currrent item."));
    EXPECT_EQ(driver->SetImageFileSetItemTextEx("t"), PellixReturn_NoCurrentItem);
    EXPECT_TRUE(HasLine("ERROR: PellixDriverBase::SetImageFileSetItemTextEx No current item."));
    EXPECT_EQ(driver->GetImageFileSetItemTextEx(text), PellixReturn_NoCurrentItem);
    EXPECT_EQ(text, "was");
    EXPECT_TRUE(HasLine("ERROR: GetImageFileSetItemText()No current item."));

    Feeding();
    EXPECT_EQ(driver->SetImageFileSetItemBinData(data, 4), 0);
    for (long count : {-1L, -231L}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(driver->SetImageFileSetItemBinData(data, count), PellixReturn_RequestOutOfRange);
        EXPECT_TRUE(HasLine("ERROR: SetImageFileSetItemBinDataEx()Invalid byte count (" +
                            std::to_string(count) + ")."));
    }
    EXPECT_EQ(driver->SetImageFileSetItemBinData(nullptr, 4), PellixReturn_RequestOutOfRange);
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer, 8), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string(data, 4));

    // Imaging off.
    driver->m_bImagesRequested.store(false);
    ClearLog();
    EXPECT_EQ(driver->SetImageFileSetItemBinData(data, 4), PellixReturn_FeatureNotEnabled);
    EXPECT_EQ(driver->GetImageFileSetItemBinDataEx(buffer, 8), PellixReturn_FeatureNotEnabled);
    EXPECT_EQ(driver->SetImageFileSetItemTextEx("t"), PellixReturn_FeatureNotEnabled);
    EXPECT_FALSE(driver->SetImageFileSetItemText("t"));
    EXPECT_TRUE(HasLine("ERROR: SetImageFileSetItemBinDataEx()Imaging is not enabled."));
    EXPECT_TRUE(HasLine("ERROR: GetImageFileSetItemBinData()Imaging is not enabled."));
    EXPECT_TRUE(HasLine("ERROR: PellixDriverBase::SetImageFileSetItemTextEx Imaging is not enabled."));
}

} // namespace
} // namespace pellix::test
