// The printing and endorsement entries of libSxEngine.so over the simulated Scryon X: the template's
// area properties set and read back, franking mode and the states each entry takes.

#include "EngineFixture.h"
#include "FifoReleaser.h"
#include "virtualendorsement.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

namespace sxtest {
namespace {

struct PrinterEntries {
    Result (*devfunc041)(DWORD, DWORD, SKAPI_FONT*, char*, DWORD, char*, DWORD, DWORD);
    Result (*devfunc051)(DWORD, uint64_t*, DWORD*);
    Result (*devfunc058)(DWORD, int32_t, DWORD, void*);
    Result (*devfunc059)(DWORD, int32_t, DWORD, void*);
    Result (*devfunc060)(DWORD, DWORD, char*, char*, DWORD);
    Result (*devfunc064)(DWORD, DWORD, DWORD);
    Result (*devfunc074)(DWORD, uint64_t, uint64_t);
};

PrinterEntries& Entries() {
    static PrinterEntries entries = [] {
        PrinterEntries e{};
#define BIND(name) e.name = EngineExport<decltype(e.name)>(#name);
        BIND(devfunc041) BIND(devfunc051) BIND(devfunc058) BIND(devfunc059) BIND(devfunc060) BIND(devfunc064)
        BIND(devfunc074)
#undef BIND
        return e;
    }();
    return entries;
}

class EnginePrinterEntries : public EngineTest {
protected:
    DWORD Connected(const char* serial) {
        scanner = Attach(SCRYONXSIM_MODEL_MSX_PLUS, serial);
        EXPECT_TRUE(Create());
        const DWORD id = StartUp(serial);
        EXPECT_TRUE(WaitState(id, 3));
        return id;
    }
    PrinterEntries& e = Entries();
    uint32_t scanner = 0;
};

TEST_F(EnginePrinterEntries, AreaPropertiesGoToTheTemplateAndRefusalsAnswer270) {
    const DWORD id = Connected("4100000001");
    ASSERT_NE(0u, id);
    uint32_t rotation = 2;
    EXPECT_EQ(0u, e.devfunc059(id, 1, VE_PROP_ROTATE, &rotation));
    uint32_t back = 0;
    EXPECT_EQ(0u, e.devfunc058(id, 1, VE_PROP_ROTATE, &back));
    EXPECT_EQ(2u, back);
    int32_t rect[4] = {0, 0, 0, 0};
    EXPECT_EQ(0u, e.devfunc058(id, 0, VE_PROP_RECT, rect));
    EXPECT_EQ(4250, rect[1]);
    rotation = 4;
    EXPECT_EQ(270u, e.devfunc059(id, 1, VE_PROP_ROTATE, &rotation));
    EXPECT_EQ(270u, e.devfunc058(id, 9, VE_PROP_ROTATE, &back));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

TEST_F(EnginePrinterEntries, FrankingModeWithoutARollerAndPrinterEntriesOutOfTheirStates) {
    const DWORD id = Connected("4100000002");
    ASSERT_NE(0u, id);
    EXPECT_EQ(323u, e.devfunc074(id, 1, 0)) << "the device error behind the refusal";
    EXPECT_TRUE(EngineLog::Contains("SetFrankingMode failed. The franking roller is not present (0)"));
    char text[] = "PAID";
    EXPECT_EQ(269u, e.devfunc041(id, 0, nullptr, text, 0, nullptr, 0, 0)) << "ChangeParameters";
    uint64_t inserted = 0;
    DWORD cartridge = 0;
    EXPECT_EQ(269u, e.devfunc051(id, &inserted, &cartridge));
    EXPECT_EQ(269u, e.devfunc064(id, 0, 25));
    EXPECT_EQ(269u, e.devfunc060(id, 0, text, nullptr, 0));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

// A bitmap planted as a pipe, given to the printer data and to the virtual endorsement of an on-line
// device: each answers 268 within a second with its refusal line, as for a path that does not open.
TEST_F(EnginePrinterEntries, ABitmapPathThatIsAPipeIsRefusedAtOnce) {
    const DWORD id = Connected("4100000003");
    ASSERT_NE(0u, id);
    ASSERT_EQ(0u, engine.devfunc031(id));
    ASSERT_TRUE(WaitState(id, 5));
    struct Case {
        const char* name;
        std::function<Result(char*)> call;
        const char* line;
    };
    const Case cases[] = {
        {"SendPrinterData", [&](char* path) { return e.devfunc041(id, 0, nullptr, nullptr, 0, path, 0, 0); },
         "Wrong BMP image path"},
        {"SetVirtualEndorsement", [&](char* path) { return e.devfunc060(id, 1, nullptr, path, 0); },
         "Invalid parameter"},
    };
    for (const Case& c : cases) {
        std::string pipe = (home() / (std::string(c.name) + ".bmp")).string();
        ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
        EngineLog::Clear();
        Result result = 0;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { result = c.call(pipe.data()); }))
            << c.name;
        EXPECT_EQ(268u, result) << c.name;
        EXPECT_TRUE(EngineLog::Contains(c.line)) << c.name;
    }
    EXPECT_EQ(5u, State(id));
    EXPECT_EQ(0u, engine.devfunc030(id));
}

} // namespace
} // namespace sxtest
