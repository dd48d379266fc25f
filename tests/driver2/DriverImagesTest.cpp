// Reading the current item's images: the slot an ultraviolet request reads, the answers without
// an item or an image, Base64 text, files on disk, and the one-time conversion of bitonal TIFF
// images to the strict profile.

#include "DriverTestSupport.h"
#include "OwnDriverTest.h"

#include "FifoReleaser.h"

#include "TiffFixtures.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

namespace pellix::test {
namespace {

using tiff::Bytes;

Bytes FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

tiff::LibtiffPage CheckPage(uint32_t seed) {
    tiff::LibtiffPage page;
    page.image = tiff::MakeCheckLikeImage(320, 120, seed);
    return page;
}

// A G4 file that meets the strict profile (libtiff writes it so), and one that a Software tag
// keeps from it but that can be rebuilt.
Bytes CompliantTiff() {
    return tiff::WriteWithLibtiff({CheckPage(2)});
}
Bytes ConvertibleTiff() {
    tiff::LibtiffPage page = CheckPage(3);
    page.software = "capture 2.1";
    return tiff::WriteWithLibtiff({page});
}

bool MeetsTheStrictProfile(const uint8_t* bytes, long count) {
    TIFF_FileReader reader;
    ZuvuvAvizValidator validator;
    return reader.Read(bytes, static_cast<int>(count)) && validator.Use(&reader) &&
           validator.IsTTCompatible();
}

class DriverImagesTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        BringToReadyToFeed();
        StartFeedingFromMainHopper();
    }

    // A new item, held by the application, with these images; it is the current item while no
    // elder one is held.
    void HoldItemWith(const std::vector<std::tuple<PellixSides, PellixImageColorTypes, Bytes>>& images) {
        long driverItemId = FeedNewItem();
        auto lock = driver->LockItems();
        ItemInfo* item = driver->m_ItemList.GetItemByDriverId(driverItemId);
        ASSERT_NE(item, nullptr);
        for (const auto& [side, slot, bytes] : images)
            ASSERT_TRUE(item->SetImageInfo(side, slot, bytes.data(), static_cast<long>(bytes.size())));
    }

    Bytes Image(PellixSides side, PellixImageColorTypes colorType) {
        long address = driver->GetImageAddress(side, colorType);
        long count = driver->GetImageByteCount(side, colorType);
        const auto* bytes = reinterpret_cast<const uint8_t*>(address);
        return bytes ? Bytes(bytes, bytes + count) : Bytes();
    }
};

TEST_F(DriverImagesTest, UltravioletRequestsReadTheSlotTheDeviceConfigurationNamedForTheSide) {
    const Bytes frontUV(10, 0x11), frontSlot3(20, 0x22), rearSlot3(30, 0x33), rearGreyUV(40, 0x44);
    struct Case {
        const char* name;
        int32_t frontSlot, rearSlot;
        PellixSides side;
        Bytes expected;
    };
    const Case cases[] = {
        {"front bitonal ultraviolet in slot 4", 4, -1, TransportFront, frontUV},
        {"rear grey ultraviolet in slot 5", 4, 5, TransportRear, rearGreyUV},
        {"front of another type in slot 3", 3, -1, TransportFront, frontSlot3},
        {"rear without any description", 4, -1, TransportRear, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver->SetUltravioletSlot(TransportFront, c.frontSlot);
        driver->SetUltravioletSlot(TransportRear, c.rearSlot);
        HoldItemWith({{TransportFront, ImageColorTypeBitonalUV, frontUV},
                      {TransportFront, ImageColorTypeUltraviolet, frontSlot3},
                      {TransportRear, ImageColorTypeUltraviolet, rearSlot3},
                      {TransportRear, ImageColorTypeGrayscaleUV, rearGreyUV}});

        long address = -1, count = -1;
        EXPECT_EQ(driver->GetImageAddressEx(c.side, ImageColorTypeUltraviolet, &address),
                  PellixReturn_Success);
        EXPECT_EQ(driver->GetImageByteCountEx(c.side, ImageColorTypeUltraviolet, &count),
                  PellixReturn_Success);
        EXPECT_EQ(Image(c.side, ImageColorTypeUltraviolet), c.expected);
        std::string text = "was";
        PellixReturnValues expectedCode =
            c.expected.empty() ? PellixReturn_ImageNotAvailable : PellixReturn_Success;
        EXPECT_EQ(driver->GetImageBase64Ex(c.side, ImageColorTypeUltraviolet, text), expectedCode);
        EXPECT_EQ(driver->SaveImageToFileEx(c.side, ImageColorTypeUltraviolet, (home() / "uv").c_str()),
                  expectedCode);
        if (c.expected.empty()) {
            EXPECT_EQ(address, 0);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(text, "");
        }
        driver->ClearItemList();
    }
}

// A driver that describes its device's ultraviolet images as the plug-in host does: the first
// description of a side names its slot.
class UltravioletDriver : public TestDriver {
public:
    std::array<int32_t, 2> described{-1, -1};
    void SetupSorterInfoVariables() override {
        TestDriver::SetupSorterInfoVariables();
        for (PellixSides side : {TransportFront, TransportRear}) {
            if (described[side] != -1 && GetUltravioletSlot(side) == -1)
                SetUltravioletSlot(side, described[side]);
        }
    }
};

class DriverUltravioletTest : public OwnDriverTest<UltravioletDriver> {
protected:
    void PowerUp() {
        driver->m_PellixState.store(TransportShutDown);
        ASSERT_TRUE(driver->StartUp());
        driver->SetTransportState(TransportStartingUp);
        driver->SetTransportState(TransportChangeOptions);
    }
};

// Each power-up describes the device afresh: a device found at a later start-up, whose ultraviolet
// images are of another kind, has its ultraviolet requests read its own slot, not the earlier
// device's.
TEST_F(DriverUltravioletTest, TheUltravioletSlotFollowsTheDeviceOfTheLatestPowerUp) {
    Own().described = {ImageColorTypeBitonalUV, -1};
    PowerUp();
    EXPECT_EQ(driver->GetUltravioletSlot(TransportFront), ImageColorTypeBitonalUV);

    Own().described = {ImageColorTypeGrayscaleUV, ImageColorTypeBitonalUV};
    PowerUp();
    EXPECT_EQ(driver->GetUltravioletSlot(TransportFront), ImageColorTypeGrayscaleUV);
    EXPECT_EQ(driver->GetUltravioletSlot(TransportRear), ImageColorTypeBitonalUV);

    Own().described = {-1, -1};
    PowerUp();
    EXPECT_EQ(driver->GetUltravioletSlot(TransportFront), -1) << "a device without ultraviolet images";
    EXPECT_EQ(driver->GetUltravioletSlot(TransportRear), -1);
}

TEST_F(DriverImagesTest, AnUnknownColourTypeAndAnEmptySlotReadAsNoImage) {
    HoldItemWith({{TransportFront, ImageColorTypeBitonal, Bytes(8, 1)}});
    for (PellixImageColorTypes colorType : {ImageColorTypeUnknown, ImageColorTypeGrayscale}) {
        SCOPED_TRACE(PellixLogName(colorType));
        long address = -1, count = -1;
        EXPECT_EQ(driver->GetImageAddressEx(TransportFront, colorType, &address), PellixReturn_Success);
        EXPECT_EQ(driver->GetImageByteCountEx(TransportFront, colorType, &count), PellixReturn_Success);
        EXPECT_EQ(address, 0);
        EXPECT_EQ(count, 0);
        std::string text;
        EXPECT_EQ(driver->GetImageBase64Ex(TransportFront, colorType, text), PellixReturn_ImageNotAvailable);
        EXPECT_EQ(driver->SaveImageToFileEx(TransportFront, colorType, (home() / "none").c_str()),
                  PellixReturn_ImageNotAvailable);
        EXPECT_FALSE(std::filesystem::exists(home() / "none"));
    }
    EXPECT_TRUE(HasLine("ERROR: GetImageBase64()Image data for requested item/side/colortype has not been "
                        "captured yet."))
        << LogText();
    EXPECT_TRUE(HasLine("ERROR: SaveImageToFile()Image data for requested item/side/colortype has not been "
                        "captured yet."));
}

TEST_F(DriverImagesTest, WithoutACurrentItemEveryImageRequestAnswers7AndAnEmptyValue) {
    struct Case {
        const char* line;
        std::function<long(TestDriver&)> call;
    };
    const Case cases[] = {
        {"ERROR: GetImageAddressEx()No current item.",
         [](TestDriver& d) {
             long address = 5;
             long code = d.GetImageAddressEx(TransportFront, ImageColorTypeBitonal, &address);
             EXPECT_EQ(address, 0);
             EXPECT_EQ(d.GetImageAddress(TransportFront, ImageColorTypeBitonal), 0);
             return code;
         }},
        {"ERROR: GetImageByteCountEx()No current item.",
         [](TestDriver& d) {
             long count = 5;
             long code = d.GetImageByteCountEx(TransportFront, ImageColorTypeBitonal, &count);
             EXPECT_EQ(count, 0);
             EXPECT_EQ(d.GetImageByteCount(TransportFront, ImageColorTypeBitonal), 0);
             return code;
         }},
        {"ERROR: GetImageBase64()No current item.",
         [](TestDriver& d) {
             std::string text = "was";
             long code = d.GetImageBase64Ex(TransportFront, ImageColorTypeBitonal, text);
             EXPECT_EQ(text, "");
             EXPECT_EQ(d.GetImageBase64(TransportFront, ImageColorTypeBitonal), "");
             return code;
         }},
        {"ERROR: SaveImageToFile()No current item.",
         [this](TestDriver& d) {
             long code = d.SaveImageToFileEx(TransportFront, ImageColorTypeBitonal, (home() / "x").c_str());
             EXPECT_FALSE(d.SaveImageToFile(TransportFront, ImageColorTypeBitonal, (home() / "x").c_str()));
             EXPECT_FALSE(std::filesystem::exists(home() / "x"));
             return code;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearLog();
        EXPECT_EQ(c.call(*driver), PellixReturn_NoCurrentItem);
        EXPECT_TRUE(HasLine(c.line)) << LogText();
    }
}

TEST_F(DriverImagesTest, Base64TextBreaksItsLinesAfterEvery72Characters) {
    struct Case {
        const char* name;
        Bytes image;
        std::string expected;
    };
    const Case cases[] = {
        {"three bytes", Bytes{0xFF, 0xFF, 0xFF}, "////"},
        {"fifty-four bytes: one full line", Bytes(54, 0), std::string(72, 'A') + "\n"},
        {"fifty-five bytes: a full line and a padded group", Bytes(55, 0), std::string(72, 'A') + "\nAA=="},
        {"one hundred and eight bytes: two full lines", Bytes(108, 0),
         std::string(72, 'A') + "\n" + std::string(72, 'A') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoldItemWith({{TransportRear, ImageColorTypeGrayscale, c.image}});
        std::string text = "was";
        EXPECT_EQ(driver->GetImageBase64Ex(TransportRear, ImageColorTypeGrayscale, text),
                  PellixReturn_Success);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(driver->GetImageBase64(TransportRear, ImageColorTypeGrayscale), c.expected);
        driver->ClearItemList();
    }
}

TEST_F(DriverImagesTest, SavingAnImageWritesTheStoredBytesOwnerOnly) {
    const Bytes jpeg = tiff::MakeJpeg({});
    HoldItemWith({{TransportFront, ImageColorTypeGrayscale, jpeg}});
    std::filesystem::path existing = home() / "existing.jpg";
    WriteFile(existing, std::string(jpeg.size() * 3, 'x'));
    struct Case {
        const char* name;
        std::filesystem::path path;
        PellixReturnValues code;
    };
    const Case cases[] = {
        {"a new file", home() / "new.jpg", PellixReturn_Success},
        {"an existing file is replaced", existing, PellixReturn_Success},
        {"an empty path", "", PellixReturn_ErrorWritingToFile},
        {"a folder that does not exist", home() / "missing" / "x.jpg", PellixReturn_ErrorWritingToFile},
        {"a folder", home(), PellixReturn_ErrorWritingToFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(driver->SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, c.path.c_str()), c.code);
        if (c.code == PellixReturn_Success) {
            EXPECT_EQ(FileBytes(c.path), jpeg);
        }
    }
    struct stat status {};
    ASSERT_EQ(stat((home() / "new.jpg").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(
        driver->SaveImageToFile(TransportFront, ImageColorTypeGrayscale, (home() / "again.jpg").c_str()));
}

// Writes of more than the limit fail with EFBIG (SIGXFSZ ignored) for the scope's lifetime.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int);
};

TEST_F(DriverImagesTest, ACutOffWriteIsReportedAndLeavesNoPartialFile) {
    HoldItemWith({{TransportFront, ImageColorTypeColor, Bytes(4096, 0x5A)}});
    std::filesystem::path path = home() / "cut.jpg";
    {
        FileSizeLimit limit(1000);
        EXPECT_EQ(driver->SaveImageToFileEx(TransportFront, ImageColorTypeColor, path.c_str()),
                  PellixReturn_ErrorWritingToFile);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(
        HasLine("ERROR: SaveImageToFile()Unable to write the whole image to \"" + path.string() + "\"."))
        << LogText();

    // A device that refuses the bytes fails the same way, and is never removed.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(driver->SaveImageToFileEx(TransportFront, ImageColorTypeColor, "/dev/full"),
                  PellixReturn_ErrorWritingToFile);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}

// A pipe where the image goes: without a reader the save fails at once; a reader gets the image.
TEST_F(DriverImagesTest, APipeGetsTheImageOnlyWhenSomeoneReadsIt) {
    const Bytes jpeg = tiff::MakeJpeg({});
    HoldItemWith({{TransportFront, ImageColorTypeGrayscale, jpeg}});
    const std::filesystem::path pipe = home() / "pipe.jpg";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PellixReturnValues code = PellixReturn_Success;
    EXPECT_TRUE(AnswersWithinASecond(pipe, [&] {
        code = driver->SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, pipe.c_str());
    }));
    EXPECT_EQ(code, PellixReturn_ErrorWritingToFile);

    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    Bytes received;
    std::atomic<bool> saved{false};
    std::thread drain([&] {
        // Until the writer opens the pipe a read finds no writer and answers 0: read on until the
        // save has returned and the pipe is empty.
        uint8_t buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const bool done = saved.load();
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                received.insert(received.end(), buffer, buffer + n);
                continue;
            }
            if (done || n < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(driver->SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, pipe.c_str()),
              PellixReturn_Success);
    saved = true;
    drain.join();
    ::close(reader);
    EXPECT_EQ(received, jpeg);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A pipe whose reader opened it but takes nothing: the save gives up within the bound instead of
// waiting for ever.
TEST_F(DriverImagesTest, APipeWhoseReaderTakesNothingFailsTheSaveWithinTheBound) {
    const Bytes image(20000, 0x5A);
    HoldItemWith({{TransportFront, ImageColorTypeGrayscale, image}});
    const std::filesystem::path pipe = home() / "stalled.jpg";
    PellixReturnValues code = PellixReturn_Success;
    const bool answered = AnswersOnAStalledPipe(
        pipe, [&] { code = driver->SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, pipe.c_str()); });
    EXPECT_TRUE(answered) << "the save waited on the pipe";
    EXPECT_EQ(code, PellixReturn_ErrorWritingToFile);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

// A terminal nobody reads where the image goes (a pseudo-terminal's slave, its master never read):
// the save fails within the bound, and while it waits on the terminal the other image calls and
// the storing of new images go on.
TEST_F(DriverImagesTest, ATerminalNobodyReadsFailsTheSaveWithinTheBoundAndHoldsNoOtherCall) {
    const Bytes image(300000, 0x5A);
    HoldItemWith({{TransportFront, ImageColorTypeGrayscale, image}});
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    // Raw, so that the terminal passes the bytes as they are.
    const int slave = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios mode{};
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    ::cfmakeraw(&mode);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);

    ::setenv("PELLIX_PIPE_WRITE_WAIT_MS", "5000", 1);
    std::promise<PellixReturnValues> result;
    std::future<PellixReturnValues> answer = result.get_future();
    const auto start = std::chrono::steady_clock::now();
    std::thread save([&] {
        result.set_value(driver->SaveImageToFileEx(TransportFront, ImageColorTypeGrayscale, terminal.c_str()));
    });
    // Frees a save still writing: the master is read until the save has answered.
    auto drain = [&] {
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        char sink[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline)
            [[maybe_unused]] const ssize_t n = ::read(master, sink, sizeof sink);
    };
    pollfd written{master, POLLIN, 0};
    EXPECT_EQ(::poll(&written, 1, 5000), 1) << "the save wrote nothing into the terminal";
    long count = 0;
    EXPECT_TRUE(ReturnsWithin(
        std::chrono::seconds(3),
        [&] { driver->GetImageByteCountEx(TransportFront, ImageColorTypeGrayscale, &count); }, drain))
        << "an image call waited for the save";
    EXPECT_EQ(count, 300000);
    EXPECT_TRUE(ReturnsWithin(std::chrono::seconds(3), [&] { HoldItemWith({{TransportRear, ImageColorTypeColor, image}}); },
                              drain))
        << "storing a new image waited for the save";
    // Nothing is taken after the first bytes: the save answers once the bound (5 s) has passed.
    if (answer.wait_until(start + std::chrono::seconds(8)) != std::future_status::ready) {
        ADD_FAILURE() << "the save waited on the terminal past its bound";
        drain();
    }
    save.join();
    ::unsetenv("PELLIX_PIPE_WRITE_WAIT_MS");
    EXPECT_EQ(answer.get(), PellixReturn_ErrorWritingToFile);
    ::close(slave);
    ::close(master);
}

// ---- the strict profile ----

const char* const ConvertedLine = "Image converted to Tough TIFF";

TEST_F(DriverImagesTest, ANonCompliantBitonalTiffIsConvertedOnceAndTheConvertedFileIsHandedOut) {
    const Bytes delivered = ConvertibleTiff();
    ASSERT_FALSE(MeetsTheStrictProfile(delivered.data(), static_cast<long>(delivered.size())));
    HoldItemWith({{TransportFront, ImageColorTypeBitonal, delivered}});

    long count = driver->GetImageByteCount(TransportFront, ImageColorTypeBitonal);
    tiff::LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(tiff::ReadTagsWithLibtiff(delivered, tags, error)) << error;
    EXPECT_EQ(count, static_cast<long>(tags.stripByteCounts.at(0) + 234));
    EXPECT_EQ(CountLines(ConvertedLine), 1u) << LogText();

    const auto* address =
        reinterpret_cast<const uint8_t*>(driver->GetImageAddress(TransportFront, ImageColorTypeBitonal));
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(MeetsTheStrictProfile(address, count));
    const Bytes converted(address, address + count);

    // Every later reader gets the converted file, and it is not examined again.
    std::filesystem::path path = home() / "front.tif";
    EXPECT_TRUE(driver->SaveImageToFile(TransportFront, ImageColorTypeBitonal, path.c_str()));
    EXPECT_EQ(FileBytes(path), converted);
    EXPECT_FALSE(driver->GetImageBase64(TransportFront, ImageColorTypeBitonal).empty());
    EXPECT_EQ(CountLines(ConvertedLine), 1u);
    EXPECT_TRUE(HasLine("Ignoring: This image is already converted to Tough TIFF"));
    tiff::Decoded original, rebuilt;
    ASSERT_TRUE(tiff::DecodeWithLibtiff(delivered, 0, original, error)) << error;
    ASSERT_TRUE(tiff::DecodeWithLibtiff(converted, 0, rebuilt, error)) << error;
    EXPECT_TRUE(rebuilt == original);
}

TEST_F(DriverImagesTest, ACompliantFirstImageStopsExaminationUntilOptionsAreEnabledAgain) {
    const Bytes compliant = CompliantTiff();
    const Bytes convertible = ConvertibleTiff();
    HoldItemWith({{TransportFront, ImageColorTypeBitonal, compliant}});
    EXPECT_EQ(Image(TransportFront, ImageColorTypeBitonal), compliant);
    EXPECT_TRUE(HasLine("Image is Tough TIFF compatible")) << LogText();
    driver->ClearItemList();

    HoldItemWith({{TransportRear, ImageColorTypeBitonal, convertible}});
    EXPECT_EQ(Image(TransportRear, ImageColorTypeBitonal), convertible);
    EXPECT_TRUE(HasLine("Ignoring: This scanner is producing Tough TIFF-compatible images"));
    EXPECT_EQ(CountLines(ConvertedLine), 0u);
    driver->ClearItemList();

    driver->SetTransportState(TransportReadyToFeed);
    ASSERT_TRUE(driver->PrepareToChangeOptions());
    driver->SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(driver->EnableOptions());
    driver->SetTransportState(TransportEnablingOptions);
    driver->SetTransportState(TransportReadyToFeed);
    StartFeedingFromMainHopper();
    HoldItemWith({{TransportRear, ImageColorTypeBitonal, convertible}});
    EXPECT_NE(Image(TransportRear, ImageColorTypeBitonal), convertible);
    EXPECT_EQ(CountLines(ConvertedLine), 1u);
}

TEST_F(DriverImagesTest, ImagesThatNeedNoConversionOrCannotHaveOneAreHandedOutAsDelivered) {
    tiff::LibtiffPage uncompressed = CheckPage(4);
    uncompressed.compression = 1;
    tiff::LibtiffPage software = CheckPage(5);
    software.software = "x";
    struct Case {
        const char* name;
        std::string options;
        PellixImageColorTypes slot;
        PellixImageColorTypes request;
        Bytes image;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"ScannerRaw configured",
         "[OptionalDevices]\nBWTiffCompliance=ScannerRaw\n",
         ImageColorTypeBitonal,
         ImageColorTypeBitonal,
         ConvertibleTiff(),
         {}},
        {"a big-endian TIFF",
         "",
         ImageColorTypeBitonal,
         ImageColorTypeBitonal,
         tiff::WriteWithLibtiff({software}, true),
         {"Ignoring: File Format is NOT Tiff"}},
        {"a JPEG image in the bitonal slot",
         "",
         ImageColorTypeBitonal,
         ImageColorTypeBitonal,
         tiff::MakeJpeg({}),
         {"Ignoring: File Format is NOT Tiff"}},
        {"a TIFF in the grey slot",
         "",
         ImageColorTypeGrayscale,
         ImageColorTypeGrayscale,
         ConvertibleTiff(),
         {"Ignoring: This is not a B&W image"}},
        {"an ultraviolet request",
         "",
         ImageColorTypeBitonalUV,
         ImageColorTypeUltraviolet,
         ConvertibleTiff(),
         {"Ignoring: image byte count == 0"}},
        {"an uncompressed TIFF",
         "",
         ImageColorTypeBitonal,
         ImageColorTypeBitonal,
         tiff::WriteWithLibtiff({uncompressed}),
         {"ERROR: Unable to convert image to Tough TIFF",
          "ERROR: [259] Compression tag value is invalid (1)"}},
    };
    driver->SetUltravioletSlot(TransportFront, ImageColorTypeBitonalUV);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteGenericOptions(c.options);
        driver->ReadGenericOptions();
        ClearLog();
        HoldItemWith({{TransportFront, c.slot, c.image}});

        EXPECT_EQ(Image(TransportFront, c.request), c.image);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(line)) << line << "\n" << LogText();
        EXPECT_EQ(CountLines(ConvertedLine), 0u);
        EXPECT_EQ(CountLines("Image is Tough TIFF compatible"), 0u);
        if (c.lines.empty()) {
            EXPECT_EQ(LogText().find("Unable to convert"), std::string::npos) << LogText();
        }
        driver->ClearItemList();
    }
    // A failed conversion leaves the mark clear: the next read tries again.
    EXPECT_EQ(CountLines("ERROR: Unable to convert image to Tough TIFF"), 2u) << LogText();
}

TEST_F(DriverImagesTest, TheConversionRefusesANullItemAndAnyColourTypeButBitonal) {
    HoldItemWith({{TransportFront, ImageColorTypeGrayscale, ConvertibleTiff()}});
    auto lock = driver->LockItems();
    ItemInfo* item = driver->GetCurrentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(driver->DoZuveVodeBWConversion(nullptr, TransportFront, ImageColorTypeBitonal));
    EXPECT_TRUE(HasLine("ERROR: Given an invalid item pointer. pItem == NULL"));
    EXPECT_FALSE(driver->DoZuveVodeBWConversion(item, TransportFront, ImageColorTypeGrayscale));
    EXPECT_TRUE(HasLine("ERROR: Wrong image type requested (ImageColorTypeGrayscale).  This function only "
                        "supports ImageColorTypeBitonal"))
        << LogText();
    // An empty bitonal slot: nothing to convert, nothing logged.
    ClearLog();
    EXPECT_FALSE(driver->DoZuveVodeBWConversion(item, TransportFront, ImageColorTypeBitonal));
    EXPECT_EQ(LogText().find("ERROR"), std::string::npos) << LogText();
    driver->CheckForZuveVodeConversionNeeded(nullptr, TransportFront, ImageColorTypeBitonal);
    EXPECT_TRUE(HasLine("ERROR: Ignoring: pItem == NULL"));
}

} // namespace
} // namespace pellix::test
