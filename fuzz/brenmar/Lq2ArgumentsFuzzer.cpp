// Drives the driver layer's exports that take a length, count, size or index with arguments taken
// from the input, on a connection to the simulated RE240: buffers as long as the length says, or
// lengths below zero (beyond the int range for an unsigned one), which must answer 0 with last
// error -1; indices and kinds of any value.

#include "FuzzInput.h"
#include "LQScannerSim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
int LQ2GetLastError();
int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
int LQ2CloseConnection(int index);
int LQ2GetInfo(int index, char* buffer, unsigned length);
int LQ2GetCfgData(int index, int kind, unsigned char* buffer, int length);
int LQ2SetCfgData(int index, int kind, unsigned char* data, int length);
int LQ2SetBmpToPrint(int index, unsigned char* bits, int width, int height, int position, int flags);
int LQ2SetBmpToPrintEX(int index, unsigned char* bits, int width, int height, int x, int y, unsigned flags);
int LQ2StringToPrint(int index, unsigned char* text, int length, int position, unsigned flags);
int LQ2StringToPrintEX(int index, unsigned char* text, int length, int x, int y, unsigned flags);
int LQ2StringToPrintEx2(int index, unsigned char extra, unsigned char* text, int length, int x, int y,
                        unsigned flags);
int LQ2Rs232Tx(int index, unsigned char* data, int length, int value);
int LQ2Rs232Rx(int index, unsigned char* buffer, int capacity, int* received, int value);
int LQ2GetDescriptorData(int index, int kind, unsigned char* buffer, int capacity, unsigned* length);
int LQ2GetDiagnosticInfo(int index, char* buffer, int size);
int LQ2SetEventFunction(int index, int kind, void (*function)(uint32_t, uint64_t));
int LQ2SetDocEventFunction(int index, int kind, void (*function)(uint32_t, uint8_t, void*));
}

namespace {

struct Input : FuzzInput {
    uint32_t Word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
    // A length: within the buffer, or one of the hostile values.
    int Length(size_t capacity, bool* hostile) {
        static const int kHostile[] = {-1, -2, INT_MIN, INT_MIN + 1, -4096};
        const uint8_t choice = Byte();
        *hostile = choice < 64;
        if (*hostile)
            return kHostile[choice % 5];
        return capacity == 0 ? 0 : int(Word() % (capacity + 1));
    }
    // A connection index: mostly the open one.
    int Index() {
        const uint8_t choice = Byte();
        if (choice < 200)
            return 1;
        static const int kOthers[] = {0, -1, 33, INT_MIN, INT_MAX, 2};
        return kOthers[choice % 6];
    }
};

int g_Index = 0;
int g_Here = -1;
std::string g_Folder;

// The library's files go into a folder of its own, and the fuzzer's paths stay its own.
struct InFolder {
    InFolder() {
        if (::chdir(g_Folder.c_str()) != 0)
            std::abort();
    }
    ~InFolder() {
        if (::fchdir(g_Here) != 0)
            std::abort();
    }
};

void Check(bool hostile, int index, int result) {
    if (!hostile || index != 1)
        return;
    if (result != 0 || LQ2GetLastError() != -1) {
        std::fprintf(stderr, "a refused argument answered %d with last error %d\n", result, LQ2GetLastError());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PELLIX_BRENMAR_USB", "sim", 1);
    setenv("PELLIX_BRENMAR_TIME_SCALE", "1000", 1);
    char folder[] = "/tmp/brm-lq2-fuzz-XXXXXX";
    g_Here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_Here < 0 || mkdtemp(folder) == nullptr)
        std::abort();
    g_Folder = folder;
    InFolder in;
    void* sim = dlopen(LQSCANNERSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (sim == nullptr)
        std::abort();
    auto reset = reinterpret_cast<decltype(&LQScannerSim_Reset)>(dlsym(sim, "LQScannerSim_Reset"));
    auto defaults = reinterpret_cast<decltype(&LQScannerSim_DefaultConfig)>(dlsym(sim, "LQScannerSim_DefaultConfig"));
    auto attach = reinterpret_cast<decltype(&LQScannerSim_Attach)>(dlsym(sim, "LQScannerSim_Attach"));
    reset();
    LQScannerSimConfig config;
    defaults(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    if (attach(&config, &board) != 1)
        std::abort();
    g_Index = LQ2OpenConnection(0, 0, 0);
    if (g_Index != 1)
        std::abort();
    // The connection stays open: the library closes it from its own static destructor at exit.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_Folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InFolder here;
    Input in{{data, size}};
    std::vector<unsigned char> buffer;
    for (int step = 0; step < 16 && !in.Empty(); ++step) {
        const uint8_t call = in.Byte() % 14;
        const int index = in.Index();
        const size_t capacity = in.Byte() * 16u;
        buffer.assign(capacity + 1, 0);
        for (size_t i = 0; i < capacity; ++i)
            buffer[i] = in.Byte();
        buffer[capacity] = 0;
        bool hostile = false;
        const int length = in.Length(capacity, &hostile);
        // Kinds of every value but the thickness search, whose waits are the device's.
        int kind = int(in.Word());
        if (kind == 28 || kind == 29)
            kind = 30;
        switch (call) {
        case 0:
            Check(hostile, index, LQ2GetCfgData(index, kind, buffer.data(), length));
            break;
        case 1:
            Check(hostile, index, LQ2SetCfgData(index, kind, buffer.data(), length));
            break;
        case 2:
        case 3: {
            // A bitmap of rows of its width that fit the buffer, or a hostile width or height.
            int width = int(in.Byte()), height = 0;
            const int rowBytes = ((width + 31) / 8) & ~3;
            const int rows = rowBytes > 0 ? int(capacity / size_t(rowBytes)) : 0;
            height = rows > 0 ? int(in.Byte()) % (rows + 1) : 0;
            if (hostile) {
                if (in.Byte() % 2 == 0)
                    width = length;
                else
                    height = length;
            }
            const int x = int(in.Word() % 4096), y = int(in.Word() % 4096);
            const unsigned flags = in.Byte();
            Check(hostile, index,
                  call == 2 ? LQ2SetBmpToPrint(index, buffer.data(), width, height, x, int(flags))
                            : LQ2SetBmpToPrintEX(index, buffer.data(), width, height, x, y, flags));
            break;
        }
        case 4:
            Check(hostile, index, LQ2StringToPrint(index, buffer.data(), length, int(in.Word() % 4096), in.Byte()));
            break;
        case 5:
            Check(hostile, index, LQ2StringToPrintEX(index, buffer.data(), length, 0, int(in.Word() % 4096), in.Byte()));
            break;
        case 6:
            Check(hostile, index, LQ2StringToPrintEx2(index, in.Byte(), buffer.data(), length, 0, 0, in.Byte()));
            break;
        case 7:
            Check(hostile, index, LQ2Rs232Tx(index, buffer.data(), length, 0));
            break;
        case 8: {
            int received = 0;
            Check(hostile, index, LQ2Rs232Rx(index, buffer.data(), length, &received, 0));
            if (received < 0 || size_t(received) > capacity)
                std::abort();
            break;
        }
        case 9: {
            unsigned got = 0;
            Check(hostile, index, LQ2GetDescriptorData(index, kind, buffer.data(), length, &got));
            break;
        }
        case 10:
            Check(hostile, index,
                  LQ2GetInfo(index, reinterpret_cast<char*>(buffer.data()), unsigned(length)));
            break;
        case 11: {
            const int result = LQ2GetDiagnosticInfo(index, reinterpret_cast<char*>(buffer.data()), length);
            if (hostile && result != 0)
                std::abort();
            break;
        }
        case 12: {
            // Event kinds index tables of 7 and 5 entries: any other kind is refused.
            const bool document = in.Byte() % 2 != 0;
            const int result = document ? LQ2SetDocEventFunction(index, kind, nullptr)
                                        : LQ2SetEventFunction(index, kind, nullptr);
            const bool inTable = document ? unsigned(kind) - 7 < 5 : unsigned(kind) <= 6;
            if (!inTable && result != 0)
                std::abort();
            break;
        }
        default:
            // Hostile lengths that pass as unsigned through the top of the range.
            Check(true, index,
                  LQ2GetInfo(index, reinterpret_cast<char*>(buffer.data()), 0x80000000u + (in.Word() & 0x7FFFFFFF)));
            break;
        }
    }
    return 0;
}
