// The MICR+OCR merge of one device object over the simulated Scryon X: its magnetic line decoded from
// a noisy waveform, the optical text from the scripted OCR library (loaded as the engine loads it),
// and the merged line the application then reads.

#include "BufferManager.h"
#include "DeviceFixture.h"
#include "LumocOcrStandIn.h"
#include "MicrWaveforms.h"
#include "OCRMac.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

using namespace SXEngine;

namespace {

// A line and a seed whose heavy magnetic noise leaves rejects in it, and no other fault.
constexpr const char* kLine = "0123456789;0123456789";
constexpr uint32_t kNoisySeed = 91;

class MicrOcrMerge : public sxtest::SxDeviceTest {
protected:
    void SetUp() override {
        SxDeviceTest::SetUp();
        setenv("PELLIX_TOLVAN_LIBDIR", (std::string(LUMOC_STANDIN_ROOT) + "/full").c_str(), 1);
        setenv("PELLIX_TOLVAN_OCR_MODEL_ROOT", (home() / "etc").c_str(), 1);
        ASSERT_EQ(1, COCRMac::OCREngineInit());
    }
    void TearDown() override {
        SxDeviceTest::TearDown();
        COCRMac::OCREngineExit();
        unsetenv("PELLIX_TOLVAN_LIBDIR");
        unsetenv("PELLIX_TOLVAN_OCR_MODEL_ROOT");
    }
    LumocStandInRecord Control(const LumocStandInScript* script = nullptr) {
        const std::string path = std::string(LUMOC_STANDIN_ROOT) + "/full/libLumocOcr.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(nullptr, handle);
        auto control = reinterpret_cast<LumocStandInRecord (*)(const LumocStandInScript*)>(
            handle ? dlsym(handle, "lumoc_standin_control") : nullptr);
        LumocStandInRecord record{};
        if (control)
            record = control(script);
        if (handle)
            dlclose(handle);
        return record;
    }
    // The OCR library reads text (or fails with readResult) on any model folder; the device starts
    // its OCR sessions when it is built.
    void Start(const std::string& text, int readResult = 0) {
        LumocStandInScript script{};
        std::snprintf(script.acceptedFolder, sizeof script.acceptedFolder, "*");
        script.readResult = readResult;
        std::snprintf(script.text, sizeof script.text, "%s", text.c_str());
        script.textBytes = -1;
        std::snprintf(script.version, sizeof script.version, "stand-in 2.1");
        Control(&script);
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "MOCR000001");
        Connect("MOCR000001");
        _DeviceParameters p{};
        p.bMICREnable = 1;
        p.nMICRFont = 1;
        p.cRejectSymbol = '?';
        ASSERT_TRUE(device->setDeviceParameters(p));
    }
    // The document's magnetic line, decoded from the waveform of the line as it passes the head.
    std::string Decode(unsigned int docId, const std::string& line, bool cmc7 = false) {
        micrwave::LineOptions options;
        options.seed = kNoisySeed;
        options.noise = cmc7 ? micrwave::kClean : micrwave::kHeavy;
        const std::string passing(line.rbegin(), line.rend());
        std::vector<double> wave = cmc7 ? micrwave::Cmc7Line(passing, options) : micrwave::E13BLine(passing, options);
        wave.resize((wave.size() + 63) / 64 * 64, 0.0);
        const std::vector<uint16_t> words = micrwave::ToDeviceWords(wave);
        EXPECT_TRUE(device->createNewDoc(docId));
        EXPECT_TRUE(device->getImageBuffers()->MICRBuffersAdd(
            reinterpret_cast<unsigned char*>(const_cast<uint16_t*>(words.data())), unsigned(words.size() * 2), docId));
        EXPECT_TRUE(device->micrProcessing(docId));
        return Stored(docId).first;
    }
    std::pair<std::string, char> Stored(unsigned int docId) {
        char buffer[200] = {};
        if (!device->returnMICRCodeline(docId, buffer, sizeof buffer))
            return {"<none>", 0};
        const std::string line(buffer);
        return {line, buffer[line.size() + 1]};
    }
    // What the compression thread hands over: the line read back (line, NUL, font code) and the
    // code-line snippet, a BMP file in memory.
    bool Merge(unsigned int docId) {
        char line[200] = {};
        device->returnMICRCodeline(docId, line, sizeof line);
        return device->mergeMicrOcr(docId, Snippet().data(), unsigned(Snippet().size()), line);
    }
    static const std::vector<unsigned char>& Snippet() {
        static const std::vector<unsigned char> bmp = [] {
            const int width = 64, height = 16;
            std::vector<unsigned char> file(14 + 40 + 1024 + width * height, 0xFF);
            file[0] = 'B';
            file[1] = 'M';
            std::memset(file.data() + 2, 0, 52);
            const uint32_t size = uint32_t(file.size()), offset = 14 + 40 + 1024;
            std::memcpy(&file[2], &size, 4);
            std::memcpy(&file[10], &offset, 4);
            const uint32_t header = 40, bits = 8;
            std::memcpy(&file[14], &header, 4);
            std::memcpy(&file[18], &width, 4);
            std::memcpy(&file[22], &height, 4);
            file[26] = 1;
            std::memcpy(&file[28], &bits, 2);
            return file;
        }();
        return bmp;
    }
};

} // namespace

TEST_F(MicrOcrMerge, OpticalTextFillsTheRejectOfTheMagneticLine) {
    Start(kLine);
    const std::string magnetic = Decode(31, kLine);
    ASSERT_NE(std::string::npos, magnetic.find('?')) << magnetic;
    ASSERT_NE(kLine, magnetic);
    log.clear();
    ASSERT_TRUE(Merge(31));
    const LumocStandInRecord record = Control();
    EXPECT_EQ(1, record.reads);
    EXPECT_EQ(int(Snippet().size() - 14), record.lastBitmapSize) << "the bitmap past its file header";
    EXPECT_TRUE(log.contains(std::string("MICR+OCR LUMOCOCR RESULT: ") + kLine));
    EXPECT_TRUE(log.contains("MICR+OCR Frame Count " + std::to_string(std::strlen(kLine))));
    // The merged line, its marker, then the magnetic and the optical line, as the area keeps them.
    char area[200] = {};
    ASSERT_TRUE(device->returnMICRCodeline(31, area, sizeof area));
    EXPECT_STREQ(kLine, area);
    const size_t n = std::strlen(area);
    EXPECT_EQ('E', area[n + 1]);
    char last[200];
    device->getLastMicrCodeline(last, sizeof last, nullptr);
    EXPECT_EQ(magnetic, std::string(last)) << "the last decoded line stays the magnetic one";
}

TEST_F(MicrOcrMerge, WithoutAnOpticalReadingTheMagneticLineStands) {
    struct Case {
        const char* name;
        int readResult;
        bool cmc7;
    } cases[] = {{"the library fails the read", 5, false}, {"no optical CMC-7", 0, true}};
    Start(kLine);
    unsigned int docId = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumocStandInScript script{};
        std::snprintf(script.acceptedFolder, sizeof script.acceptedFolder, "*");
        script.readResult = c.readResult;
        std::snprintf(script.text, sizeof script.text, "%s", kLine);
        script.textBytes = -1;
        Control(&script);
        _DeviceParameters p{};
        p.bMICREnable = 1;
        p.nMICRFont = c.cmc7 ? 0 : 1;
        p.cRejectSymbol = '?';
        ASSERT_TRUE(device->setDeviceParameters(p));
        const std::string magnetic = Decode(++docId, c.cmc7 ? "1234567890" : kLine, c.cmc7);
        log.clear();
        EXPECT_FALSE(Merge(docId));
        EXPECT_EQ(magnetic, Stored(docId).first);
        EXPECT_TRUE(log.contains(c.cmc7 ? "MICR+OCR Frame Count -1" : "MICR+OCR Frame Count -8"));
        EXPECT_EQ(c.cmc7 ? 0 : 1, Control().reads) << "CMC-7 is never read optically";
    }
}

TEST_F(MicrOcrMerge, StoresTheMergedLineAndTheMagneticLineAlignedToIt) {
    // The line as the MICR step left it (line, NUL, font code), the optical text, and what the
    // record keeps after the merge: merged line, marker, MICR line, OCR line.
    struct Case {
        const char* name;
        const char* asRead;
        const char* optical;
        const char* merged;
        const char* micr;
    } cases[] = {
        // One reject stands for two characters: the merged line has one the magnetic line lacks,
        // and the magnetic line comes back with a blank in its place.
        {"a reject for two characters", "12?5678", "12345678", "12345678", "12 ?5678"},
        // Blanks of the line as read come back in the merged line; the magnetic line is unchanged.
        {"blanks as read", "1 2?45 678", "12345678", "1 2345 678", "1 2?45 678"},
        // A run too long to repair: both lines keep the rejects, in register.
        {"no repair", "12???????????89", "123456789012389", "12???????????89", "12???????????89"},
    };
    unsigned int docId = 60;
    bool started = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!started) {
            Start(c.optical);
            started = true;
        } else {
            LumocStandInScript script{};
            std::snprintf(script.acceptedFolder, sizeof script.acceptedFolder, "*");
            std::snprintf(script.text, sizeof script.text, "%s", c.optical);
            script.textBytes = -1;
            Control(&script);
        }
        ++docId;
        ASSERT_TRUE(device->createNewDoc(docId));
        ASSERT_TRUE(device->setMicrOcrCodeline(docId, c.asRead, "", "", 'E'));
        ASSERT_TRUE(Merge(docId));
        _docinfo record{};
        device->isDocCompleted(&record, docId);
        const char* at = record.szCodeline;
        EXPECT_STREQ(c.merged, at);
        at += std::strlen(at) + 1;
        EXPECT_EQ('E', at[0]);
        EXPECT_EQ('\0', at[1]);
        at += 2;
        EXPECT_STREQ(c.micr, at);
        EXPECT_EQ(std::strlen(c.merged), std::strlen(at)) << "the two lines are in register";
        at += std::strlen(at) + 1;
        EXPECT_STREQ(c.optical, at) << "the optical text as the reader gave it";
    }
}
