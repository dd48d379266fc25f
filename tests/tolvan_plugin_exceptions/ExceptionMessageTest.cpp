// The exception message file: the texts it gives for an exception name, line breaks written as
// "\n", what stands in for a missing file, section or key, the split into description and
// instructions, and the file the bundle ships with a text for every exception name.

#include "ExceptionMessages.h"
#include "SorterErrors.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pellix::test::tolvan {
namespace {

using namespace TolvanPlugin;
namespace fs = std::filesystem;

class ExceptionMessageFile : public TempHomeTest {
protected:
    std::string File(const std::string& content) {
        const fs::path file = home() / "data" / ExceptionMessageFileName;
        WriteFile(file, content);
        return file.string();
    }
};

TEST_F(ExceptionMessageFile, GivesTheKeysTextWithItsLineBreaksElseTheKeyItself) {
    const std::string file = File("[MessagesText]\n"
                                  "ExceptionJam=A jam.Open the cover.\\nRemove the documents.\n"
                                  "(exception unknown)=Something failed\n"
                                  "ExceptionDocFormat - wrong door position=Wrong door.Set it\\n\n"
                                  "[Other]\nExceptionCoverOpen=Not here.\n");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "ExceptionJam"), "A jam.Open the cover.\nRemove the documents.");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "(exception unknown)"), "Something failed");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "ExceptionDocFormat - wrong door position"),
              "Wrong door.Set it\n");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "ExceptionCoverOpen"), "ExceptionCoverOpen") << "other section";
    EXPECT_EQ(GetExceptionMessage(file, "Missing", "ExceptionJam"), "ExceptionJam");
    EXPECT_EQ(GetExceptionMessage((home() / "none.msg").string(), "MessagesText", "ExceptionJam"), "ExceptionJam");
}

TEST_F(ExceptionMessageFile, IsReadAfreshEachTime) {
    const std::string file = File("[MessagesText]\nExceptionJam=First.\n");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "ExceptionJam"), "First.");
    File("[MessagesText]\nExceptionJam=Second.\n");
    EXPECT_EQ(GetExceptionMessage(file, "MessagesText", "ExceptionJam"), "Second.");
}

TEST(ExceptionMessageSplit, DescriptionBeforeTheFirstStopAndInstructionsAfterIt) {
    ExceptionText text = SplitExceptionMessage("A jam in the track.Open the cover. Then\npress Continue.", "ExceptionJam");
    EXPECT_EQ(text.description, "A jam in the track");
    EXPECT_EQ(text.instructions, "Open the cover. Then\npress Continue.");
    text = SplitExceptionMessage("ExceptionDocFormat - wrong door position", "ExceptionDocFormat - wrong door position");
    EXPECT_EQ(text.description, "ExceptionDocFormat - wrong door position");
    EXPECT_EQ(text.instructions, "");
    text = SplitExceptionMessage("no stop here", "ExceptionJam");
    EXPECT_EQ(text.description, "ExceptionJam");
    EXPECT_EQ(text.instructions, "");
    text = SplitExceptionMessage("Ends here.", "ExceptionJam");
    EXPECT_EQ(text.description, "Ends here");
    EXPECT_EQ(text.instructions, "");
    // The track-cannot-be-freed document keeps the stop with the description.
    text = SplitExceptionMessageKeepingStop("Track not free.Remove the documents.");
    EXPECT_EQ(text.description, "Track not free.");
    EXPECT_EQ(text.instructions, "Remove the documents.");
    text = SplitExceptionMessageKeepingStop("ExceptionFreeTrack");
    EXPECT_EQ(text.description, "");
    EXPECT_EQ(text.instructions, "");
}

TEST(ShippedExceptionMessages, HoldADescriptionAndInstructionsForEveryExceptionName) {
    const fs::path file = fs::path(TOLVAN_BUNDLE).parent_path() / "PluginData" / ExceptionMessageFileName;
    ASSERT_TRUE(fs::exists(file)) << file;
    for (int32_t value = -1; value <= 24; ++value) {
        const std::string name = GetDriverExceptionString(value);
        const std::string message = GetExceptionMessage(file.string(), ExceptionMessageSection, name);
        EXPECT_NE(message, name) << "no text for " << name;
        const ExceptionText text = SplitExceptionMessage(message, name);
        EXPECT_FALSE(text.description.empty()) << name;
        if (value != 0) {
            EXPECT_FALSE(text.instructions.empty()) << name;
        }
        EXPECT_EQ(message.find('%'), std::string::npos) << name;
    }
}

} // namespace
} // namespace pellix::test::tolvan
