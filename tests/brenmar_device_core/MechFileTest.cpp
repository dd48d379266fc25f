// The mechanical configuration file over the simulated scanner's EEPROM: the image read through
// the "Eeprom.dat" cache, writing with read-back, and the defaults of every class.

#include "SimFixture.h"

#include "MechFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace brmtest;

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
unsigned U16(const uint8_t* p) { return p[0] | p[1] << 8; }

std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Every case in its own working folder, where the cache file lies.
class MechFileTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        char pattern[] = "/tmp/brm-mech-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        fileWriteAllowed = 1;
        board_ = Attach(LQSCANNERSIM_BOARD_RE240, 0x19);
        ASSERT_EQ(pipe_.Open(), 1);
    }
    void TearDown() override {
        pipe_.Close();
        fileWriteAllowed = 1;
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(folder_);
        SimTest::TearDown();
    }
    std::vector<uint8_t> Eeprom() {
        std::vector<uint8_t> image(LQSCANNERSIM_EEPROM_SIZE);
        Sim().ReadEeprom(board_, 0, image.data(), uint32_t(image.size()));
        return image;
    }
    // Bytes the EEPROM reads asked for since the log was cleared.
    uint32_t EepromBytesRead() {
        uint32_t n = 0;
        for (const auto& r : Log())
            if (!r.bulk && (r.requestType & 0x80) != 0 && r.request == 0x21 && r.index == 4)
                n += r.length;
        return n;
    }
    // The record's data in an image, walked as the format says.
    static std::vector<uint8_t> RecordOf(const std::vector<uint8_t>& image, uint32_t number) {
        const uint32_t end = Le32(&image[0]) + Le32(&image[4]);
        for (uint32_t at = Le32(&image[0]); at + 12 <= end;) {
            const uint32_t length = Le32(&image[at + 8]);
            if (Le32(&image[at]) == number)
                return std::vector<uint8_t>(image.begin() + at + 12, image.begin() + at + 12 + length);
            at += 12 + length;
        }
        return {};
    }

    std::filesystem::path folder_, old_;
    uint32_t board_ = 0;
    ScannerLQ24xInterface pipe_;
};

TEST_F(MechFileTest, TheFactoryImageIsReadThenServedFromTheCache) {
    const std::vector<uint8_t> eeprom = Eeprom();
    const uint32_t length = Le32(&eeprom[0]) + Le32(&eeprom[4]);
    Re240MechFile file(&pipe_);
    Sim().ClearLog();
    ASSERT_EQ(file.ReadFile(nullptr), 1);
    EXPECT_EQ(EepromBytesRead(), 140u + length); // header, then the whole image
    EXPECT_EQ(file.uiHeaderLength, 140u);
    EXPECT_EQ(file.uiImageLength, length);
    EXPECT_STREQ(file.szModel, "Re240");
    EXPECT_STREQ(file.szSerial, "RE0A100000123456");
    EXPECT_EQ(file.uiGeneration, 1u);
    const std::vector<uint8_t> cache = ReadAll("Eeprom.dat");
    ASSERT_EQ(cache.size(), length);
    EXPECT_TRUE(std::equal(cache.begin(), cache.end(), eeprom.begin()));

    for (uint32_t number : {64u, 66u, 69u, 71u, 256u, 271u}) {
        SCOPED_TRACE(number);
        const std::vector<uint8_t> stored = RecordOf(eeprom, number);
        ASSERT_FALSE(stored.empty());
        std::vector<uint8_t> buffer(stored.size());
        EXPECT_EQ(file.LoadMechStruct(number, buffer.data(), unsigned(buffer.size())), 1);
        EXPECT_EQ(buffer, stored);
    }
    // A longer buffer keeps the defaults after the record; a shorter one takes its length only.
    std::vector<uint8_t> longer(100, 0xAA), shorter(10, 0xAA);
    file.LoadMechStruct(66, longer.data(), 100);
    const std::vector<uint8_t> scan = RecordOf(eeprom, 66);
    EXPECT_TRUE(std::equal(scan.begin(), scan.end(), longer.begin()));
    EXPECT_TRUE(std::all_of(longer.begin() + 46, longer.end(), [](uint8_t b) { return b == 0; }));
    file.LoadMechStruct(66, shorter.data(), 10);
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), scan.begin()));
    std::vector<uint8_t> none(8, 0xAA);
    EXPECT_EQ(file.LoadMechStruct(300, none.data(), 8), 1); // no default, no record: untouched
    EXPECT_EQ(none, std::vector<uint8_t>(8, 0xAA));

    // A second object reads only the header and the information block; the cache's bytes count.
    std::vector<uint8_t> changed = cache;
    for (uint32_t p = 140; p + 12 <= length; p += 12 + Le32(&changed[p + 8]))
        if (Le32(&changed[p]) == 67)
            changed[p + 12] ^= 0x55;
    WriteAll("Eeprom.dat", changed);
    Re240MechFile again(&pipe_);
    Sim().ClearLog();
    ASSERT_EQ(again.ReadFile(nullptr), 1);
    EXPECT_EQ(EepromBytesRead(), 140u);
    uint8_t micr[7];
    again.LoadMechStruct(67, micr, 7);
    EXPECT_EQ(micr[0], RecordOf(eeprom, 67)[0] ^ 0x55);
}

TEST_F(MechFileTest, CachesOfAnotherScannerOrCorruptOnesAreIgnoredAndRewritten) {
    const std::vector<uint8_t> eeprom = Eeprom();
    const uint32_t length = Le32(&eeprom[0]) + Le32(&eeprom[4]);
    const std::vector<uint8_t> good(eeprom.begin(), eeprom.begin() + length);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"serial of eight F", [](auto& c) { std::memcpy(&c[8], "FFFFFFFF", 9); }},
        {"serial of eight 0", [](auto& c) { std::memcpy(&c[8], "00000000", 9); }},
        {"empty serial", [](auto& c) { c[8] = 0; }},
        {"another serial", [](auto& c) { std::memcpy(&c[8], "654321", 7); }},
        {"another model", [](auto& c) { std::memcpy(&c[72], "VU30", 5); }},
        {"another generation", [](auto& c) { Put32(&c[136], 7); }},
        {"no data", [](auto& c) { Put32(&c[4], 0); }},
        {"data past the file", [](auto& c) { Put32(&c[4], Le32(&c[4]) + 1); }},
        {"huge data length", [](auto& c) { Put32(&c[4], 0xFFFFFF00u); }},
        {"huge header length", [](auto& c) { Put32(&c[0], 0xFFFFFFF0u); }},
        {"cut short", [](auto& c) { c.resize(100); }},
        {"too long", [](auto& c) { c.resize(29417, 0); }},
        {"empty", [](auto& c) { c.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cache = good;
        c.spoil(cache);
        WriteAll("Eeprom.dat", cache);
        Re240MechFile file(&pipe_);
        Sim().ClearLog();
        ASSERT_EQ(file.ReadFile(nullptr), 1);
        EXPECT_EQ(EepromBytesRead(), 140u + length);
        EXPECT_EQ(ReadAll("Eeprom.dat"), good);
        EXPECT_STREQ(file.szSerial, "RE0A100000123456");
    }
}

TEST_F(MechFileTest, WithoutFileWritesNoCacheIsWrittenButAUsableOneIsRead) {
    fileWriteAllowed = 0;
    {
        Re240MechFile file(&pipe_);
        EXPECT_EQ(file.ReadFile(nullptr), 1);
        EXPECT_FALSE(std::filesystem::exists("Eeprom.dat"));
    }
    const std::vector<uint8_t> eeprom = Eeprom();
    const uint32_t length = Le32(&eeprom[0]) + Le32(&eeprom[4]);
    WriteAll("Eeprom.dat", std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + length));
    Re240MechFile file(&pipe_);
    Sim().ClearLog();
    EXPECT_EQ(file.ReadFile(nullptr), 1);
    EXPECT_EQ(EepromBytesRead(), 140u);
}

TEST_F(MechFileTest, AnUnwritableCacheIsOnlyAWarning) {
    std::filesystem::create_directory("Eeprom.dat"); // cannot be opened as a file
    Re240MechFile file(&pipe_);
    EXPECT_EQ(file.ReadFile(nullptr), 1);
    EXPECT_STREQ(file.szModel, "Re240");
}

TEST_F(MechFileTest, ANewImageIsWrittenReadBackAndItsGenerationCounted) {
    Re240MechFile file(&pipe_);
    uint8_t serial[] = "A1B2C3";
    ASSERT_EQ(file.NewFile(nullptr, serial), 1);
    EXPECT_EQ(file.uiGeneration, 2u); // the factory image is generation 1
    EXPECT_EQ(file.bPendingWrite, 1);
    uint8_t first[4] = {1, 2, 3, 4}, second[4] = {9, 9, 9, 9}, micr[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(file.SaveMechConfig(68, first, 4), 1);
    ASSERT_EQ(file.SaveMechConfig(68, second, 4), 1);
    ASSERT_EQ(file.SaveMechConfig(67, micr, 7), 1);
    EXPECT_EQ(file.uiImageLength, 140u + 3 * 12 + 15);
    ASSERT_EQ(file.ReadFile(nullptr), 1);
    EXPECT_EQ(file.bPendingWrite, 0);
    const std::vector<uint8_t> eeprom = Eeprom();
    EXPECT_STREQ(reinterpret_cast<const char*>(&eeprom[8]), "A1B2C3");
    EXPECT_STREQ(reinterpret_cast<const char*>(&eeprom[72]), "Re240");
    EXPECT_EQ(Le32(&eeprom[136]), 2u);
    EXPECT_EQ(ReadAll("Eeprom.dat"), std::vector<uint8_t>(eeprom.begin(), eeprom.begin() + file.uiImageLength));
    // The first of two records with one number counts; missing records read as defaults.
    uint8_t printer[15];
    EXPECT_EQ(file.LoadMechStruct(68, printer, 15), 1);
    EXPECT_EQ(std::vector<uint8_t>(printer, printer + 4), std::vector<uint8_t>(first, first + 4));
    uint8_t defaults[15];
    file.DefaultValue(68, defaults, 15);
    EXPECT_EQ(std::vector<uint8_t>(printer + 4, printer + 15), std::vector<uint8_t>(defaults + 4, defaults + 15));
    uint8_t device[4];
    EXPECT_EQ(file.LoadMechStruct(71, device, 4), 1);
    EXPECT_EQ(Le32(device), 240u);
    // Older headers start again at generation 0; an erased generation counts as 0.
    for (auto [header, generation, expected] : {std::tuple{100u, 5u, 0u}, {140u, 5u, 6u}, {140u, 0xFFFFFFFFu, 1u}}) {
        uint8_t head[140] = {};
        Put32(head, header);
        Put32(head + 4, 0);
        Put32(head + 136, generation);
        Sim().WriteEeprom(board_, 0, head, 140);
        Re240MechFile next(&pipe_);
        ASSERT_EQ(next.NewFile(nullptr, serial), 1);
        EXPECT_EQ(next.uiGeneration, expected) << header << " " << generation;
    }
}

TEST_F(MechFileTest, AnImageTheScannerDidNotKeepFailsTheReadBack) {
    Re240MechFile file(&pipe_);
    uint8_t serial[] = "777";
    ASSERT_EQ(file.NewFile(nullptr, serial), 1);
    uint8_t data[5] = {5, 4, 3, 2, 1};
    file.SaveMechConfig(66, data, 5);
    LQScannerSimFault fault{};
    fault.kind = LQSCANNERSIM_FAULT_EEPROM_LOST;
    fault.index = -1;
    ASSERT_EQ(Sim().AddFault(board_, &fault), 1);
    EXPECT_EQ(file.ReadFile(nullptr), 0);
    EXPECT_STREQ(file.szSerial, "777"); // the object keeps what it tried to write
    uint8_t scan[5];
    file.LoadMechStruct(66, scan, 5);
    EXPECT_EQ(std::vector<uint8_t>(scan, scan + 5), std::vector<uint8_t>(data, data + 5));
}

TEST_F(MechFileTest, ErasedOrOversizedImagesReadAsNone) {
    std::vector<uint8_t> image(LQSCANNERSIM_EEPROM_SIZE, 0xFF);
    Sim().WriteEeprom(board_, 0, image.data(), uint32_t(image.size()));
    {
        Re240MechFile file(&pipe_);
        EXPECT_EQ(file.ReadFile(nullptr), 0);
        uint8_t motor[320];
        EXPECT_EQ(file.LoadMechStruct(69, motor, 320), 0); // the defaults, ramp A then ramp D
        EXPECT_EQ(int32_t(Le32(motor)), -700);
        EXPECT_EQ(motor[4], 4);
        EXPECT_EQ(Le32(motor + 8 * 5), 1200u);
        EXPECT_EQ(motor[8 * 5 + 4], 105);
        EXPECT_EQ(Le32(motor + 160 + 3 * 5), 1000u);
    }
    // 28415 bytes in all are read, 28416 refused; a record may not run past the image.
    for (auto [total, ok] : {std::pair{28415u, 1}, {28416u, 0}}) {
        std::fill(image.begin(), image.end(), 0);
        Put32(&image[0], 140);
        Put32(&image[4], total - 140);
        std::memcpy(&image[8], "123456", 7);
        std::memcpy(&image[72], "Re240", 6);
        Put32(&image[140], 64);
        Put32(&image[144], 12);
        Put32(&image[148], total - 140 - 12);
        Sim().WriteEeprom(board_, 0, image.data(), uint32_t(image.size()));
        std::filesystem::remove("Eeprom.dat");
        Re240MechFile file(&pipe_);
        EXPECT_EQ(file.ReadFile(nullptr), ok) << total;
        Put32(&image[148], total);
        Sim().WriteEeprom(board_, 0, image.data(), uint32_t(image.size()));
        std::filesystem::remove("Eeprom.dat");
        Re240MechFile past(&pipe_);
        if (past.ReadFile(nullptr) == 1) {
            uint8_t module[76];
            past.LoadMechStruct(64, module, 76);
            EXPECT_EQ(U16(module), 300u); // the default, not the broken record
        }
    }
}

// The walk takes the wanted record even when it holds no data; any other record without data, or
// without a number, ends the walk.
TEST_F(MechFileTest, TheRecordWalkTakesTheWantedRecordBeforeItsLengthIsLookedAt) {
    std::vector<uint8_t> image(200, 0);
    Put32(&image[0], 140);
    auto record = [&](size_t at, uint32_t number, uint32_t length) {
        Put32(&image[at], number);
        Put32(&image[at + 4], 12);
        Put32(&image[at + 8], length);
    };
    record(140, 65, 0);
    record(152, 66, 4);
    record(168, 0, 4);
    record(184, 67, 4);
    const unsigned length = 200;
    Re240MechFile file(&pipe_);
    EXPECT_EQ(file.LocateData(65, image.data(), length), image.data() + 140);
    EXPECT_EQ(file.LocateData(66, image.data(), length), nullptr);
    record(140, 65, 4);
    record(156, 66, 0);
    EXPECT_EQ(file.LocateData(66, image.data(), length), image.data() + 156);
    EXPECT_EQ(file.LocateData(67, image.data(), length), nullptr);
    EXPECT_EQ(file.LocateData(65, nullptr, length), nullptr);
}

// The defaults of every class, from the tables of the configuration format.
TEST(MechDefaultsTest, RecordsGetTheirClassDefaults) {
    using brm::MechModel;
    std::vector<uint8_t> b(600, 0xAA);
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kRe240, 66, b.data(), 100), 46u);
    const uint8_t scan24[46] = {188, 2, 50, 0, 75, 0, 50, 50, 50, 0, 2, 250, 0, 208, 7, 36, 2, 0, 0, 240, 60, 208, 7,
                                92, 3, 120, 0, 28, 0, 0, 0, 0, 48, 0, 67, 2, 16, 40, 230, 0, 15, 0, 120, 0, 8, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 46), std::vector<uint8_t>(scan24, scan24 + 46));
    EXPECT_TRUE(std::all_of(b.begin() + 46, b.begin() + 100, [](uint8_t x) { return x == 0; }));
    EXPECT_EQ(b[100], 0xAA);
    std::fill(b.begin(), b.end(), 0xAA);
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kRe240, 66, b.data(), 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 10), std::vector<uint8_t>(scan24, scan24 + 10));
    EXPECT_EQ(b[10], 0xAA);

    std::vector<uint8_t> profile(2048, 7);
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kLq1xx, 256, profile.data(), 2048), 2048u);
    EXPECT_TRUE(std::all_of(profile.begin(), profile.end(), [](uint8_t x) { return x == 255; }));
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kLq1xx, 257, profile.data(), 2048), 2048u);
    EXPECT_TRUE(std::all_of(profile.begin(), profile.end(), [](uint8_t x) { return x == 0; }));
    profile.assign(2048, 7);
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kLq1xx, 272, profile.data(), 2048), 0u);
    EXPECT_EQ(profile[0], 7);

    EXPECT_EQ(brm::MechDefaultValue(MechModel::kLq23x, 71, b.data(), 4), 0u);
    EXPECT_EQ(brm::MechDefaultValue(MechModel::kRe240, 71, b.data(), 4), 4u);
    EXPECT_EQ(Le32(b.data()), 240u);

    // Record sizes per class and number: 64 to 71.
    struct Sizes {
        MechModel model;
        unsigned sizes[8];
    } sizes[] = {
        {MechModel::kLq202, {66, 581, 15, 5, 15, 0, 0, 0}}, {MechModel::kLq220, {66, 581, 15, 5, 15, 0, 0, 0}},
        {MechModel::kLq23x, {66, 6, 34, 6, 15, 576, 576, 0}}, {MechModel::kZa440, {66, 6, 34, 6, 15, 576, 576, 0}},
        {MechModel::kLq24x, {76, 6, 46, 7, 15, 320, 320, 4}}, {MechModel::kRe240, {76, 6, 46, 7, 15, 320, 320, 4}},
        {MechModel::kLq1xx, {70, 58, 16, 5, 15, 0, 0, 0}},
    };
    for (const Sizes& s : sizes)
        for (unsigned n = 64; n <= 71; ++n)
            EXPECT_EQ(brm::MechDefaultValue(s.model, n, b.data(), 600), s.sizes[n - 64]) << int(s.model) << " " << n;

    // MOTOR of the 22x models: ramp A or D in 9-byte entries.
    auto speed9 = [&](size_t at) { return int64_t(uint64_t(Le32(&b[at])) | uint64_t(Le32(&b[at + 4])) << 32); };
    brm::MechDefaultValue(MechModel::kLq202, 65, b.data(), 581);
    EXPECT_EQ(U16(b.data()), 2800u);
    EXPECT_EQ(speed9(3 + 3 * 9), 1000); // ramp D's fourth entry
    EXPECT_EQ(speed9(291 + 3 * 9), 1000);
    EXPECT_EQ(b[579], 20);
    EXPECT_EQ(b[580], 61);
    brm::MechDefaultValue(MechModel::kLq220, 65, b.data(), 581);
    EXPECT_EQ(speed9(3 + 3 * 9), 970); // ramp A
    EXPECT_EQ(speed9(3 + 8 * 9), 1200);
    EXPECT_EQ(b[3 + 8 * 9 + 8], 105);
    EXPECT_EQ(speed9(3 + 31 * 9), 1700);
    EXPECT_EQ(speed9(291), -700);

    // Record 64 of the models that differ.
    brm::MechDefaultValue(MechModel::kRe240, 64, b.data(), 76);
    EXPECT_EQ(U16(&b[24]), 4000u);
    EXPECT_EQ(U16(&b[30]), 3094u);
    EXPECT_EQ(U16(&b[32]), 750u);
    EXPECT_EQ(U16(&b[51]), 1000u);
    EXPECT_EQ(b[40], 123);
    EXPECT_EQ(U16(&b[62]), 466u);
    EXPECT_EQ(b[70], 0);
    brm::MechDefaultValue(MechModel::kLq23x, 64, b.data(), 66);
    EXPECT_EQ(U16(&b[4]), 16u);
    EXPECT_EQ(U16(&b[16]), 32u);
    EXPECT_EQ(U16(&b[14]), 2u | 8u); // rear sensor: type 2, top down
    EXPECT_EQ(U16(&b[10]), 896u);
    brm::MechDefaultValue(MechModel::kLq1xx, 64, b.data(), 70);
    EXPECT_EQ(b[11], 2 | 8);
    EXPECT_EQ(U16(&b[5]), 832u);
    EXPECT_EQ(U16(&b[56]), 449u);
    EXPECT_EQ(b[64], 255);
    EXPECT_EQ(b[69], 255);
    // VU30 MOTOR: speed codes 255, 240 … 16, then 112 … 240, 255.
    brm::MechDefaultValue(MechModel::kLq1xx, 65, b.data(), 58);
    EXPECT_EQ(U16(&b[2]), 1400u);
    EXPECT_EQ(b[6], 255);
    EXPECT_EQ(b[8], 240);
    EXPECT_EQ(b[36], 16);
    EXPECT_EQ(b[38], 112);
    EXPECT_EQ(b[39], 5);
    EXPECT_EQ(b[56], 255);
    // MICR and PRINTER of the ZA440.
    brm::MechDefaultValue(MechModel::kZa440, 67, b.data(), 6);
    EXPECT_EQ(U16(&b[0]), 55u);
    EXPECT_EQ(int16_t(U16(&b[4])), -1500);
    brm::MechDefaultValue(MechModel::kZa440, 68, b.data(), 15);
    EXPECT_EQ(U16(&b[0]), 70u);
    EXPECT_EQ(U16(&b[13]), 200u);
}

// Each class answers through its virtual slot: a model class its own records 64 to 68, its family
// class every other number.
TEST(MechDefaultsTest, EveryClassAnswersItsOwnDefaultsThroughItsSlot) {
    ScannerLQ22xInterface pipe22;
    ScannerLQ23xInterface pipe23;
    ScannerLQ24xInterface pipe24;
    ScannerBRMLq1xxInterface pipe1;
    Lq202MechFile lq202(&pipe22);
    Lq220MechFile lq220(&pipe22);
    Lq23xMechFile lq23x(&pipe23);
    Lq230MechFile lq230(&pipe23);
    Za440MechFile za440(&pipe23);
    Lq24xMechFile lq24x(&pipe24);
    Re240MechFile re240(&pipe24);
    BRMLq1xxMechFile lq1xx(&pipe1);
    BRMLq100MechFile lq100(&pipe1);
    struct Case {
        const char* name;
        MechFileBaseClass* file;
        unsigned number;
        unsigned size;   // the default's bytes
        unsigned offset; // a 16-bit field of the default
        unsigned value;
    } cases[] = {
        {"Lq202 printer", &lq202, 68, 15, 0, 550},
        {"Lq202 acceleration, ramp D", &lq202, 65, 581, 3 + 3 * 9, 1000},
        {"Lq220 acceleration, ramp A", &lq220, 65, 581, 3 + 3 * 9, 970},
        {"Lq23x MICR", &lq23x, 67, 6, 0, 250},
        {"Lq230 device", &lq230, 71, 0, 0, 0},
        {"Lq230 ramps", &lq230, 69, 576, 9 * 3, 970},
        {"Za440 MICR", &za440, 67, 6, 0, 55},
        {"Za440 scan path", &za440, 66, 34, 0, 1050},
        {"Za440 ramps from the family", &za440, 70, 576, 9 * 32 + 9 * 3, 1000},
        {"Lq24x gain", &lq24x, 64, 76, 24, 3000},
        {"Re240 gain", &re240, 64, 76, 24, 4000},
        {"Re240 device from the family", &re240, 71, 4, 0, 240},
        {"Re240 ramps", &re240, 69, 320, 5 * 8, 1200},
        {"Lq1xx motor", &lq1xx, 65, 58, 2, 1400},
        {"Lq100 modules", &lq100, 64, 70, 56, 449},
        {"Lq100 profile", &lq100, 257, 600, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b(600, 0xAA);
        EXPECT_EQ(c.file->DefaultValue(c.number, b.data(), 600), c.size) << c.name;
        if (c.size != 0)
            EXPECT_EQ(U16(&b[c.offset]), c.value) << c.name;
        else
            EXPECT_EQ(b[0], 0xAA) << c.name;
    }
}

} // namespace
