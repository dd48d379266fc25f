// The black-box record of an item, as text lines and as XML, written byte for byte.

#include "BlackBox.h"

#include "BrenmarTestSupport.h"
#include "ScanTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

using brenmar::test::PermissionsOf;
using scanb::ReadFile;

struct Item {
    char magnetic[256] = "T123456789T 12;34:56<78-9@";
    char optical[256] = "T123456789T 12;34";
    int32_t status[32] = {};
    Item() {
        status[1] = 5;
        status[4] = 1, status[5] = 2, status[6] = 3, status[7] = 4;
        status[10] = 87;
        status[20] = 1;
        status[23] = 62 * 256 + 28;
        status[24] = 200;
        status[25] = -12;
    }
};

class BlackBoxRecord : public brenmar::test::BrenmarTest {
protected:
    scanb::FixedClock clock_{2026, 3, 4, 5, 6, 7};
    Item item_;
};

TEST_F(BlackBoxRecord, TextLinesInTheirOrderWithTheCharactersKept) {
    ASSERT_EQ(brm::BlackBoxInformation("m0000001.txt", 0, item_.magnetic, item_.optical, "./f0000001.tif",
                                       "./b0000001.tif", item_.status, 12345, 0, 0),
              0);
    EXPECT_EQ(ReadFile("m0000001.txt"), "T123456789T 12;34:56<78-9@\n"
                                        "T123456789T 12;34\n"
                                        "./f0000001.tif\n"
                                        "./b0000001.tif\n"
                                        "2026:03:04 05:06:07\n"
                                        "62\n28\n200\n5\n1\n2\n3\n4\n-12\n1\n87\n12345\n0\n0\n");
    EXPECT_STREQ(item_.magnetic, "T123456789T 12;34:56<78-9@");
    EXPECT_EQ(PermissionsOf("m0000001.txt"), 0600u);
}

TEST_F(BlackBoxRecord, XmlDocumentByteForByteAndWellFormed) {
    ASSERT_EQ(brm::BlackBoxInformation("m0000001.xml", 1, item_.magnetic, item_.optical, "./f&0000001.tif",
                                       "./b0000001.tif", item_.status, 12345, 1, 1),
              0);
    const std::string expected = "<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>\n<BlackBoxInformation>"
                                 "\n\t<MICRLINE>\n\t\tT123456789T 12A34T56O78D9@\n\t</MICRLINE>"
                                 "\n\t<OCRMICRLINE>\n\t\tT123456789T 12A34\n\t</OCRMICRLINE>"
                                 "\n\t<FRONTIMAGENAME>\n\t\t./f&amp;0000001.tif\n\t</FRONTIMAGENAME>"
                                 "\n\t<BACKIMAGENAME>\n\t\t./b0000001.tif\n\t</BACKIMAGENAME>"
                                 "\n\t<SCANDATETIME>\n\t\t2026:03:04 05:06:07\n\t</SCANDATETIME>"
                                 "\n\t<IQAInformation>"
                                 "\n\t\t<IMAGEWIDTHTenthOfINCH>\n\t\t\t62\n\t\t</IMAGEWIDTHTenthOfINCH>"
                                 "\n\t\t<IMAGEHEIGHTTenthOfINCH>\n\t\t\t28\n\t\t</IMAGEHEIGHTTenthOfINCH>"
                                 "\n\t\t<DPI>\n\t\t\t200\n\t\t</DPI>"
                                 "\n\t\t<SPECKLES>\n\t\t\t5\n\t\t</SPECKLES>"
                                 "\n\t\t<LEFTTOPCORNER>\n\t\t\t1\n\t\t</LEFTTOPCORNER>"
                                 "\n\t\t<RIGHTTOPCORNER>\n\t\t\t2\n\t\t</RIGHTTOPCORNER>"
                                 "\n\t\t<LEFTBOTTOMCORNER>\n\t\t\t3\n\t\t</LEFTBOTTOMCORNER>"
                                 "\n\t\t<RIGHTBOTTOMCORNER>\n\t\t\t4\n\t\t</RIGHTBOTTOMCORNER>"
                                 "\n\t\t<SKEWANGLETenthOFDEGREE>\n\t\t\t-12\n\t\t</SKEWANGLETenthOFDEGREE>"
                                 "\n\t\t<STREAKSPRESENT>\n\t\t\t1\n\t\t</STREAKSPRESENT>"
                                 "\n\t\t<RAWDENSITY>\n\t\t\t87\n\t\t</RAWDENSITY>"
                                 "\n\t</IQAInformation>"
                                 "\n\t\t<IMAGESIZE>\n\t\t\t12345\n\t\t</IMAGESIZE>"
                                 "\n\t\t<DOUBLEFEED>\n\t\t\t1\n\t\t</DOUBLEFEED>"
                                 "\n\t\t<DOUBLEFEEDSENSOR>\n\t\t\t1\n\t\t</DOUBLEFEEDSENSOR>"
                                 "\n</BlackBoxInformation>";
    EXPECT_EQ(ReadFile("m0000001.xml"), expected);
    EXPECT_TRUE(scanb::XmlWellFormed("m0000001.xml"));
    // The code lines are changed in the caller's buffers.
    EXPECT_STREQ(item_.magnetic, "T123456789T 12A34T56O78D9@");
    EXPECT_STREQ(item_.optical, "T123456789T 12A34");
    EXPECT_EQ(PermissionsOf("m0000001.xml"), 0600u);
}

TEST_F(BlackBoxRecord, XmlStaysWellFormedWhateverTheNamesAndLinesHold) {
    char magnetic[256] = "A&B>C<D";
    char optical[256] = "";
    ASSERT_EQ(
        brm::BlackBoxInformation("r.xml", 1, magnetic, optical, "<front>&.tif", "a>b", nullptr, -1, 0, 0), 0);
    EXPECT_TRUE(scanb::XmlWellFormed("r.xml"));
    const std::string record = ReadFile("r.xml");
    EXPECT_NE(record.find("\n\t\tA&amp;B&gt;COD\n"), std::string::npos);
    EXPECT_NE(record.find("&lt;front&gt;&amp;.tif"), std::string::npos);
    EXPECT_NE(record.find("<DOUBLEFEED>\n\t\t\t0\n\t\t</DOUBLEFEED>"), std::string::npos);
}

TEST_F(BlackBoxRecord, ANewRecordReplacesALongerOneAndAnUnknownFormWritesNothing) {
    scanb::WriteFile("old.txt", std::string(4000, 'x'));
    ASSERT_EQ(brm::BlackBoxInformation("old.txt", 0, item_.magnetic, item_.optical, "f", "b", item_.status, 1,
                                       0, 0),
              0);
    EXPECT_EQ(ReadFile("old.txt").find('x'), std::string::npos);
    EXPECT_EQ(ReadFile("old.txt").size(), 104u);

    scanb::WriteFile("kept.txt", "former record");
    EXPECT_EQ(brm::BlackBoxInformation("kept.txt", 2, item_.magnetic, item_.optical, "f", "b", item_.status,
                                       1, 0, 0),
              -120);
    EXPECT_EQ(ReadFile("kept.txt"), "former record");
    EXPECT_EQ(brm::BlackBoxInformation("new.txt", 2, item_.magnetic, item_.optical, "f", "b", item_.status, 1,
                                       0, 0),
              -120);
    EXPECT_TRUE(std::filesystem::exists("new.txt"));
    EXPECT_EQ(std::filesystem::file_size("new.txt"), 0u);
    EXPECT_EQ(brm::BlackBoxInformation("missing/folder.txt", 0, item_.magnetic, item_.optical, "f", "b",
                                       nullptr, 1, 0, 0),
              -120);
}

// A record that cannot be written whole is a failure in both forms: the file size limit of a child
// process cuts the writes short.
TEST_F(BlackBoxRecord, ACutRecordIsAFailureInBothForms) {
    for (int form : {0, 1}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{60, 60};
            setrlimit(RLIMIT_FSIZE, &limit);
            Item item;
            const int result = brm::BlackBoxInformation("cut.rec", form, item.magnetic, item.optical, "f",
                                                        "b", item.status, 1, 0, 0);
            _exit(result == -120 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "form " << form;
        EXPECT_EQ(std::filesystem::file_size("cut.rec"), 60u);
    }
}

} // namespace
