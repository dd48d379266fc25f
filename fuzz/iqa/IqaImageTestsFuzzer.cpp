// Every image test of the image quality library on any bytes: the input is cut into one image file
// per slot (both sides, every colour type, and a pre-binarised bitonal image), each loaded as the
// host would load it, and then every result, failure and text of every test is asked for, with
// every test enabled.

#include "QuandorIQADLL.h"
#include "Utility/RasterImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The home folder and log ring of the run, removed at exit.
std::string g_Folder, g_Ring;

void RemoveRun() {
    std::error_code ignored;
    std::filesystem::remove_all(g_Folder, ignored);
    shm_unlink(("/" + g_Ring).c_str());
    sem_unlink(("/" + g_Ring + "Semaphore").c_str());
}

constexpr const char *Options = R"([IQA.General]
DocumentType1=Check
[Check.UndersizeImage]
Minimum Width=1
Minimum Height=1
[Check.OversizeImage]
Maximum Width=20
Maximum Height=20
[Check.Bitonal.DimensionMismatch]
Maximum Width Difference=0
Maximum Height Difference=0
[Check.Grayscale.DimensionMismatch]
Maximum Width Difference=0
Maximum Height Difference=0
[Check.TornEdges]
Left Minimum Width=0
Right Minimum Width=0
Top Minimum Width=0
Bottom Minimum Width=0
Left Minimum Height=0
Right Minimum Height=0
Top Minimum Height=0
Bottom Minimum Height=0
[Check.TornCorners]
Bottom Left Minimum Width In Thousandths Of Inches=0
Top Right Minimum Width In Thousandths Of Inches=0
Top Left Minimum Width In Thousandths Of Inches=0
Bottom Right Minimum Width In Thousandths Of Inches=0
Bottom Left Minimum Height In Thousandths Of Inches=0
Top Right Minimum Height In Thousandths Of Inches=0
Top Left Minimum Height In Thousandths Of Inches=0
Bottom Right Minimum Height In Thousandths Of Inches=0
)";

std::string SideSections(const std::string &side) {
    std::string text =
        "[Check." + side + ".SpotNoise]\nIgnore Margin Size=0.1\nThreshold=0\nSpot Type=FederalReserveSpot\n";
    for (const char *colour : {"Bitonal", "Grayscale", "Color"}) {
        const std::string prefix = "[Check." + side + "." + colour + ".";
        text += prefix + "AboveMaxCompressedSize]\nMaximum Size=1\n" + prefix +
                "BelowMinCompressedSize]\nMinimum Size=1\n";
        text += prefix +
                "HorizontalStreaks]\nIgnore Margin Size=0\nMinimum Streak Height=0\nMaximum Streak Height=5\n"
                "Maximum Streak Count=0\nBlack Percentage=100\n";
        text +=
            prefix +
            "TooLight]\nIgnore Margin Size=0.1\nMinimum Black Percentage=5\nMaximum Brightness Percentage=1\n"
            "Minimum Contrast Percentage=999\nBlackest Pixels Percentage=3\nWhitest Pixels Percentage=7\n";
        text +=
            prefix +
            "TooDark]\nIgnore Margin Size=0\nMaximum Black Percentage=1\nMinimum Brightness Percentage=999\n"
            "Whitest Pixels Percentage=50\n";
        text += prefix + "CarbonStrip]\nMinimum Strip Height=0\nBlack Percentage=1\n";
        text += prefix + "FramingError]\nMaximum Top Edge=0\nMaximum Left Edge=0\nMaximum Bottom "
                         "Edge=0\nMaximum Right Edge=0\n";
        text += prefix +
                "ExcessiveSkew]\nMaximum Negative Angle=0\nMaximum Positive Angle=0\nTest Bottom Only=" +
                (side == "Rear" ? "true" : "false") + "\n";
    }
    return text;
}

CQuandorIQAApp *Library() {
    static CQuandorIQAApp *app = [] {
        char folder[] = "/tmp/IqaImageTestsFuzzer.XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        setenv("HOME", folder, 1);
        g_Folder = folder;
        g_Ring = "IqaTestsFuzz" + std::to_string(getpid());
        setenv("PELLIX_IQA_LOG_NAME", g_Ring.c_str(), 1);
        std::atexit(RemoveRun);
        const std::filesystem::path options = std::filesystem::path(folder) / "IQAOptions.ini";
        std::ofstream(options) << Options << SideSections("Front") << SideSections("Rear");
        CQuandorIQAApp *created = nullptr;
        QuandorIQALoad(created);
        if (created->Startup() != 0 || created->SetOptionFileName(options.c_str()) != 0)
            std::abort();
        return created;
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    RasterImage::DecodeLimits() = {1024, 1 << 18};
    CQuandorIQAApp *iqa = Library();
    iqa->StartNewDocument();
    // Slot order: front bitonal, grey, colour, rear bitonal, grey, colour, then -2 on the front.
    // Each of the first seven bytes gives its slot's share of the rest, in 1/256ths.
    static const long slots[7][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, -2}};
    if (size < 7)
        return 0;
    const uint8_t *rest = data + 7;
    const size_t restSize = size - 7;
    size_t at = 0;
    for (int i = 0; i < 7 && at < restSize; ++i) {
        const size_t share = i == 6 ? restSize - at : std::min(restSize - at, restSize * data[i] / 256 + 1);
        iqa->ReadImageMemory(slots[i][0], slots[i][1], reinterpret_cast<long>(rest + at),
                             static_cast<long>(share));
        at += share;
    }
    for (long side : {0L, 1L})
        for (long colour : {0L, 1L, 2L})
            for (long test = 1; test <= 14; ++test) {
                long count = 0, value = 0;
                iqa->GetTestResultCount(side, colour, test, &count);
                for (long result = 1; result <= count + 1; ++result)
                    iqa->GetTestResultValue(side, colour, test, result, &value);
                long failures = 0;
                iqa->GetTestFailureCount(side, colour, test, &failures);
                for (long failure = 1; failure <= failures + 1; ++failure) {
                    long id = 0;
                    char text[256];
                    iqa->GetTestFailureID(side, colour, test, failure, &id);
                    iqa->GetTestFailureText(side, colour, test, failure, text, sizeof text);
                }
                iqa->GetTestTime(side, colour, test, &value);
            }
    iqa->AnyTestFailed();
    return 0;
}
