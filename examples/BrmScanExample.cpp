// brm-scan-example: an application of Brenmar's scanner library. It loads libBRMAPI.so at run time,
// puts ten checks into the hopper of a simulated RE240 and scans them one by one with the
// one-call scan, printing each item's code line, quality and file sizes.
//
//   brm-scan-example [folder]    (the files go to the folder, default the working folder)

#include "LQScannerSim.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

long FileSize(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 ? long(info.st_size) : -1;
}

template <typename F> F Symbol(void* library, const char* name) {
    F f = reinterpret_cast<F>(dlsym(library, name));
    if (f == nullptr)
        std::fprintf(stderr, "missing %s\n", name);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && ::chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    // The library picks the simulated scanner behind its USB seam; its times run 100 times faster.
    setenv("PELLIX_BRENMAR_USB", "sim", 1);
    setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
    void* sim = dlopen(LQSCANNERSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* brm = dlopen(BRMAPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (sim == nullptr || brm == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const auto defaultConfig = Symbol<void (*)(int, LQScannerSimConfig*)>(sim, "LQScannerSim_DefaultConfig");
    const auto attach = Symbol<int (*)(const LQScannerSimConfig*, uint32_t*)>(sim, "LQScannerSim_Attach");
    const auto defaultDocument = Symbol<void (*)(LQScannerSimDocument*)>(sim, "LQScannerSim_DefaultDocument");
    const auto addDocument = Symbol<int (*)(uint32_t, const LQScannerSimDocument*)>(sim, "LQScannerSim_AddDocument");
    const auto init = Symbol<int (*)()>(brm, "KELDInit");
    const auto exitLibrary = Symbol<int (*)()>(brm, "KELDExit");
    const auto setParamString = Symbol<int (*)(int, char*)>(brm, "KELDSetParamString");
    const auto scan = Symbol<int (*)(char*, char*, char*, char*, char*, int*, int*, int*)>(brm, "BRMScan");
    if (!defaultConfig || !attach || !defaultDocument || !addDocument || !init || !exitLibrary || !setParamString ||
        !scan)
        return 1;

    LQScannerSimConfig config;
    defaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
    uint32_t board = 0;
    if (attach(&config, &board) != 1)
        return 1;
    for (int i = 0; i < 10; ++i) {
        LQScannerSimDocument document;
        defaultDocument(&document);
        document.font = LQSCANNERSIM_FONT_E13B;
        std::snprintf(document.codeline, sizeof document.codeline, ":122000065: %010d< %04d", 4711 + i, 100 + i);
        document.seed = uint32_t(i + 1);
        addDocument(board, &document);
    }
    if (FILE* ini = std::fopen("keldscan.ini", "w")) {
        std::fputs("[ACQ. SETUP]\nMICR: font=1\n", ini);
        std::fclose(ini);
    }
    char iniName[] = "keldscan.ini";
    setParamString(135, iniName);
    const int started = init();
    if (started != 1) {
        std::fprintf(stderr, "KELDInit answered %d\n", started);
        return 1;
    }
    int failures = 0;
    for (int i = 1; i <= 10; ++i) {
        const std::string stem = "item" + std::to_string(i);
        std::string names[4] = {stem + "f.tif", stem + "r.tif", stem + "f.jpg", stem + "r.jpg"};
        char line[256] = {};
        int quality = 0, contrast = 0, status[32] = {};
        const int result = scan(names[0].data(), names[1].data(), names[2].data(), names[3].data(), line, &quality,
                                &contrast, status);
        std::printf("item %2d: result %d, code line \"%s\", quality %d, contrast %d, front %ld, rear %ld, "
                    "front grey %ld, rear grey %ld bytes\n",
                    i, result, line, quality, contrast, FileSize(names[0]), FileSize(names[1]), FileSize(names[2]),
                    FileSize(names[3]));
        failures += result < 0 ? 1 : 0;
    }
    exitLibrary();
    return failures == 0 ? 0 : 1;
}
