// Owner-only folder chains: every missing folder made 0700 whatever the umask, existing ones left
// alone, and a file in the way reported with the system's text.

#include "TempHome.h"
#include "Util/Folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using pellix::test::TempHomeTest;
using pellix::test::WriteFile;

namespace {

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

class OwnerOnlyFolders : public TempHomeTest {};

TEST_F(OwnerOnlyFolders, MakesEveryMissingFolderOfTheChainForItsOwnerAlone) {
    const mode_t previous = ::umask(0);
    const fs::path leaf = home() / "a" / "b" / "c";
    bool created = false;
    std::string error;
    const bool made = QDR::CreateOwnerOnlyFolders(leaf.string(), &created, &error);
    ::umask(previous);
    ASSERT_TRUE(made) << error;
    EXPECT_TRUE(created);
    for (const fs::path& folder : {home() / "a", home() / "a" / "b", leaf})
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;

    // Already there: nothing made, nothing changed.
    fs::permissions(leaf, fs::perms::owner_all | fs::perms::group_read);
    EXPECT_TRUE(QDR::CreateOwnerOnlyFolders(leaf.string(), &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(ModeOf(leaf), 0740u);
}

TEST_F(OwnerOnlyFolders, AFileInTheWayFailsWithTheSystemsText) {
    WriteFile(home() / "file", "x");
    bool created = true;
    std::string error;
    EXPECT_FALSE(QDR::CreateOwnerOnlyFolders((home() / "file" / "below").string(), &created, &error));
    EXPECT_FALSE(created);
    EXPECT_FALSE(error.empty());
}

} // namespace
