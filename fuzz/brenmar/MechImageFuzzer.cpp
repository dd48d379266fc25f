// Arbitrary bytes as the EEPROM's mechanical configuration image and as the "Eeprom.dat" cache:
// reading never leaves the image buffer, and a written image always reads back.

#include "MechFile.h"

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The mechanical file over an EEPROM in memory; the information block names the serial "123456".
class MemoryMechFile : public MechFileBaseClass {
public:
    std::vector<uint8_t> eeprom = std::vector<uint8_t>(brm::kMechImageLimit, 0xFF);
    bool answersInfo = true;

    int NewFile(unsigned char*, unsigned char* serial) override {
        Memory m(*this);
        return StartImage(m, serial, "Re240");
    }
    int ReadFile(unsigned char*) override {
        Memory m(*this);
        return LoadImage(m);
    }
    unsigned DefaultValue(unsigned number, unsigned char* buffer, unsigned length) override {
        return brm::MechDefaultValue(brm::MechModel::kRe240, number, buffer, length);
    }

private:
    struct Memory : Eeprom {
        explicit Memory(MemoryMechFile& f) : f_(f) {}
        int Load(unsigned char* buffer, unsigned short length) override {
            const unsigned n = std::min<unsigned>(length, unsigned(f_.eeprom.size()));
            std::memcpy(buffer, f_.eeprom.data(), n);
            return int(n);
        }
        int Save(unsigned char* data, unsigned short length) override {
            const unsigned n = std::min<unsigned>(length, unsigned(f_.eeprom.size()));
            std::memcpy(f_.eeprom.data(), data, n);
            return int(n);
        }
        int Info(char* buffer, unsigned length) override {
            if (!f_.answersInfo)
                return 0;
            static const char block[] = "BRM\0Re240\0" "0\0" "1.2.0.0\0" "123456\0" "1\0" "2\0" "V\0";
            std::memset(buffer, 0, length);
            std::memcpy(buffer, block, std::min<size_t>(length, sizeof block));
            return 1;
        }
        MemoryMechFile& f_;
    };
};

// The cache lives in the working folder: each input runs in a private one, and the fuzzer's own
// folder (its corpus and artifact paths are relative to it) is restored afterwards.
class InPrivateFolder {
public:
    InPrivateFolder() : here_(::open(".", O_RDONLY | O_DIRECTORY)) {
        static const std::string folder = [] {
            const char* base = std::getenv("TMPDIR");
            std::string pattern = std::string(base && *base ? base : "/tmp") + "/brm-mech-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                std::abort();
            return pattern;
        }();
        if (here_ < 0 || ::chdir(folder.c_str()) != 0)
            std::abort();
    }
    ~InPrivateFolder() {
        if (::fchdir(here_) != 0)
            std::abort();
        ::close(here_);
    }
    InPrivateFolder(const InPrivateFolder&) = delete;
    InPrivateFolder& operator=(const InPrivateFolder&) = delete;

private:
    int here_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InPrivateFolder folder;
    if (size < 3)
        return 0;
    // Byte 0: whether the scanner answers; bytes 1-2: where the EEPROM's bytes end and the cache's begin.
    const bool answers = data[0] & 1;
    const size_t split = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
    const uint8_t* body = data + 3;
    MemoryMechFile file;
    file.answersInfo = answers;
    std::memcpy(file.eeprom.data(), body, std::min<size_t>(split, file.eeprom.size()));
    if (FILE* f = std::fopen("Eeprom.dat", "wb")) {
        std::fwrite(body + split, 1, size - 3 - split, f);
        std::fclose(f);
    }
    file.ReadFile(nullptr);
    if (file.pImage != nullptr && uint64_t(file.uiHeaderLength) + file.uiDataLength >= brm::kMechImageLimit)
        std::abort();
    std::vector<uint8_t> buffer(3000);
    for (unsigned n : {64u, 65u, 66u, 67u, 68u, 69u, 70u, 71u, 256u, 263u, 271u, 1u, 0xFFFFFFFFu})
        file.LoadMechStruct(n, buffer.data(), unsigned(buffer.size()));

    // Writing a record of the bytes read always reads back.
    uint8_t serial[] = "123456";
    if (file.NewFile(nullptr, serial) != 1 || file.SaveMechConfig(66, buffer.data(), 46) != 1 ||
        file.ReadFile(nullptr) != 1)
        std::abort();
    std::vector<uint8_t> scan(46);
    if (file.LoadMechStruct(66, scan.data(), 46) != 1 || std::memcmp(scan.data(), buffer.data(), 46) != 0)
        std::abort();
    return 0;
}
