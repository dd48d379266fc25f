// pellix-scan [--library <libPellix.so>] [--run-folder <folder>] [--items <count>]
//
// An application of the core: it loads libPellix.so by its file name (no link-time dependency),
// starts the transport with the scanner plug-in installed beside the library (the simulated
// scanner in a build tree), asks for front and rear images in two colour types and for image file
// sets, feeds the items, prints each item's code line, pocket and image sizes as it lands in its
// pocket, shuts down, and lists the image file set the core wrote.
//
// Without --library the core is looked for where the build puts it, relative to this program.
// Without --run-folder a private folder is made under $TMPDIR (or /tmp); the image file sets go
// below it. HOME is used as given: the core keeps its option files and log settings there.

#include "PellixAPI.h" // prototypes only: every function is looked up with dlsym

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Application event ids.
enum : long {
    EvIsDead = 1,
    EvChangeOptions = 3,
    EvReadyToFeed = 5,
    EvInExceptionState = 6,
    EvExceptionComplete = 7,
    EvFeedingStopped = 11,
    EvSetItemOutput = 13,
    EvItemInPocket = 14,
    EvTrackIsClear = 17,
};
constexpr long MainHopper = 0;
constexpr long StateReadyToFeed = 4;
constexpr long StateShutDown = 0;
constexpr long StateFeeding = 5;
constexpr long StateExceptionInProgress = 6;
constexpr auto WaitLimit = std::chrono::seconds(30);
// The image file set: its folder below the capture root, its name and header text.
constexpr const char* SetFolder = "RUN1";
constexpr const char* SetName = "SCAN0001";
constexpr const char* SetHeader = "pellix-scan";

// The exports this program calls.
struct Exports {
    decltype(&Pellix_SetMsgHandler) SetMsgHandler;
    decltype(&Pellix_DLLShutDown) DLLShutDown;
    decltype(&Pellix_GetVersion) GetVersion;
    decltype(&Pellix_StartUp) StartUp;
    decltype(&Pellix_ShutDown) ShutDown;
    decltype(&Pellix_GetState) GetState;
    decltype(&Pellix_SetGenericOption) SetGenericOption;
    decltype(&Pellix_SetImageFileSetDirectory) SetImageFileSetDirectory;
    decltype(&Pellix_SetImageFileSetName) SetImageFileSetName;
    decltype(&Pellix_SetImageFileSetHeaderText) SetImageFileSetHeaderText;
    decltype(&Pellix_EnableOptions) EnableOptions;
    decltype(&Pellix_StartFeeding) StartFeeding;
    decltype(&Pellix_StopFeeding) StopFeeding;
    decltype(&Pellix_GetItemID) GetItemID;
    decltype(&Pellix_SetTargetLogicalPocket) SetTargetLogicalPocket;
    decltype(&Pellix_GetFinalPhysicalPocket) GetFinalPhysicalPocket;
    decltype(&Pellix_GetMicrText) GetMicrText;
    decltype(&Pellix_GetImageByteCount) GetImageByteCount;
    decltype(&Pellix_GetOEMExceptionName) GetOEMExceptionName;
    decltype(&Pellix_ReturnValueToString) ReturnValueToString;
};
Exports px{};

template <typename F> bool Resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr)
        std::fprintf(stderr, "pellix-scan: %s is missing from the library\n", name);
    return function != nullptr;
}

bool ResolveAll(void* library) {
    bool ok = true;
    ok &= Resolve(library, "Pellix_SetMsgHandler", px.SetMsgHandler);
    ok &= Resolve(library, "Pellix_DLLShutDown", px.DLLShutDown);
    ok &= Resolve(library, "Pellix_GetVersion", px.GetVersion);
    ok &= Resolve(library, "Pellix_StartUp", px.StartUp);
    ok &= Resolve(library, "Pellix_ShutDown", px.ShutDown);
    ok &= Resolve(library, "Pellix_GetState", px.GetState);
    ok &= Resolve(library, "Pellix_SetGenericOption", px.SetGenericOption);
    ok &= Resolve(library, "Pellix_SetImageFileSetDirectory", px.SetImageFileSetDirectory);
    ok &= Resolve(library, "Pellix_SetImageFileSetName", px.SetImageFileSetName);
    ok &= Resolve(library, "Pellix_SetImageFileSetHeaderText", px.SetImageFileSetHeaderText);
    ok &= Resolve(library, "Pellix_EnableOptions", px.EnableOptions);
    ok &= Resolve(library, "Pellix_StartFeeding", px.StartFeeding);
    ok &= Resolve(library, "Pellix_StopFeeding", px.StopFeeding);
    ok &= Resolve(library, "Pellix_GetItemID", px.GetItemID);
    ok &= Resolve(library, "Pellix_SetTargetLogicalPocket", px.SetTargetLogicalPocket);
    ok &= Resolve(library, "Pellix_GetFinalPhysicalPocket", px.GetFinalPhysicalPocket);
    ok &= Resolve(library, "Pellix_GetMicrText", px.GetMicrText);
    ok &= Resolve(library, "Pellix_GetImageByteCount", px.GetImageByteCount);
    ok &= Resolve(library, "Pellix_GetOEMExceptionName", px.GetOEMExceptionName);
    ok &= Resolve(library, "Pellix_ReturnValueToString", px.ReturnValueToString);
    return ok;
}

std::string ReturnText(long code) {
    char text[64] = "";
    if (px.ReturnValueToString == nullptr || px.ReturnValueToString(code, text, sizeof text) != 0)
        return std::to_string(code);
    return text;
}

// What the event handler saw; read by the main thread under the mutex.
struct Run {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<long, int> events; // event id -> times fired
    int pocketed = 0;
    std::vector<std::string> problems;
};
Run g_Run;

long State() {
    long state = -1;
    px.GetState(&state);
    return state;
}

long ImageBytes(long side, long colorType) {
    long count = 0;
    return px.GetImageByteCount(side, colorType, &count) == 0 ? count : 0;
}

// Logical pockets 2 and 3 in turn; pocket 1 is the simulated scanner's reject pocket, so an item
// that lands there shows that it missed its pocket choice.
long PocketFor(long itemId) { return itemId % 2 == 1 ? 2 : 3; }

void OnItemInPocket() {
    long id = 0, pocket = 0;
    px.GetItemID(&id);
    px.GetFinalPhysicalPocket(&pocket);
    char micr[256] = "";
    px.GetMicrText(1, micr, sizeof micr);
    // Image bytes stay the core's and are valid only inside this handler: sizes are read here.
    std::printf("%4ld  %6ld  %-34s %7ld / %-7ld %7ld / %ld\n", id, pocket, micr, ImageBytes(0, 0),
                ImageBytes(0, 1), ImageBytes(1, 0), ImageBytes(1, 1));
    std::fflush(stdout);
    std::lock_guard lock(g_Run.mutex);
    ++g_Run.pocketed;
}

void HandleEvent(long id, unsigned long param) {
    switch (id) {
    case EvSetItemOutput: {
        long item = 0;
        px.GetItemID(&item);
        long result = px.SetTargetLogicalPocket(PocketFor(item));
        if (result != 0) {
            std::lock_guard lock(g_Run.mutex);
            g_Run.problems.push_back("item " + std::to_string(item) + ": pocket refused, " + ReturnText(result));
        }
        break;
    }
    case EvItemInPocket:
        OnItemInPocket();
        break;
    case EvInExceptionState: {
        char name[128] = "";
        px.GetOEMExceptionName(name, sizeof name);
        std::printf("exception: %s\n", name);
        std::fflush(stdout);
        break;
    }
    default:
        break;
    }
    (void)param;
}

// Runs on the thread that fires the event; nothing may leave it as an exception.
void OnEvent(long id, unsigned long param) {
    try {
        HandleEvent(id, param);
    } catch (...) {
        std::lock_guard lock(g_Run.mutex);
        g_Run.problems.push_back("the handler of event " + std::to_string(id) + " failed");
    }
    {
        std::lock_guard lock(g_Run.mutex);
        ++g_Run.events[id];
    }
    g_Run.changed.notify_all();
}

int EventCount(long id) {
    std::lock_guard lock(g_Run.mutex);
    auto found = g_Run.events.find(id);
    return found == g_Run.events.end() ? 0 : found->second;
}

// Waits, bounded, until the condition holds (checked under the run's mutex) or the transport died.
bool WaitUntil(const char* what, const std::function<bool()>& done) {
    std::unique_lock lock(g_Run.mutex);
    bool ok = g_Run.changed.wait_for(lock, WaitLimit, [&] { return done() || g_Run.events[EvIsDead] > 0; });
    if (g_Run.events[EvIsDead] > 0) {
        std::fprintf(stderr, "pellix-scan: the transport died (no scanner plug-in or device) while waiting for %s\n",
                     what);
        return false;
    }
    if (!ok)
        std::fprintf(stderr, "pellix-scan: no %s within %lld s\n", what, static_cast<long long>(WaitLimit.count()));
    return ok;
}

bool WaitForEvent(long id, int countBefore, const char* what) {
    return WaitUntil(what, [&] { return g_Run.events[id] > countBefore; });
}

bool Check(const char* call, long result) {
    if (result != 0)
        std::fprintf(stderr, "pellix-scan: %s answered %s\n", call, ReturnText(result).c_str());
    return result == 0;
}

bool SetOption(const char* section, const char* key, const std::string& value) {
    std::string call = std::string("Pellix_SetGenericOption(") + section + ", " + key + ")";
    return Check(call.c_str(), px.SetGenericOption(const_cast<char*>(section), const_cast<char*>(key),
                                                   const_cast<char*>(value.c_str())));
}

// Images front and rear, bitonal (image 1) and greyscale (image 2), each filed into its file of
// the image file set under `captureRoot`.
bool SetOptions(const fs::path& captureRoot) {
    struct Option {
        const char* section;
        const char* key;
        std::string value;
    };
    const Option options[] = {
        {"OptionalDevices", "NeedImaging", "true"},
        {"OptionalDevices", "NeedFrontImage1", "true"},
        {"OptionalDevices", "NeedFrontImage2", "true"},
        {"OptionalDevices", "NeedRearImage1", "true"},
        {"OptionalDevices", "NeedRearImage2", "true"},
        {"FrontImage1", "StorageFile", "FIM"},
        {"FrontImage2", "StorageFile", "FI2"},
        {"RearImage1", "StorageFile", "RIM"},
        {"RearImage2", "StorageFile", "RI2"},
        {"Imaging", "RootCaptureDirectory", captureRoot.string()},
        {"Imaging", "ImagesNeededToMakePocketDecision", "false"},
    };
    for (const Option& option : options) {
        if (!SetOption(option.section, option.key, option.value))
            return false;
    }
    return Check("Pellix_SetImageFileSetDirectory", px.SetImageFileSetDirectory(const_cast<char*>(SetFolder))) &&
           Check("Pellix_SetImageFileSetHeaderText", px.SetImageFileSetHeaderText(const_cast<char*>(SetHeader))) &&
           Check("Pellix_SetImageFileSetName", px.SetImageFileSetName(const_cast<char*>(SetName)));
}

// Feeds until `items` items are in their pockets: after an exception (a jam, a double feed) the
// scanner stops, and feeding starts again with the count that is still missing.
bool Feed(long items) {
    for (int round = 0; round < 5; ++round) {
        int pocketed;
        {
            std::lock_guard lock(g_Run.mutex);
            pocketed = g_Run.pocketed;
        }
        if (pocketed >= items)
            return true;
        const int stoppedBefore = EventCount(EvFeedingStopped);
        const int clearBefore = EventCount(EvTrackIsClear);
        if (!Check("Pellix_StartFeeding", px.StartFeeding(MainHopper, items - pocketed)))
            return false;
        if (!WaitForEvent(EvFeedingStopped, stoppedBefore, "end of feeding") ||
            !WaitForEvent(EvTrackIsClear, clearBefore, "clear track"))
            return false;
    }
    std::lock_guard lock(g_Run.mutex);
    if (g_Run.pocketed < items)
        std::fprintf(stderr, "pellix-scan: only %d of %ld items reached their pockets\n", g_Run.pocketed, items);
    return g_Run.pocketed >= items;
}

// Shutting down is refused while items are still on their way to their pockets: after a failure
// feeding is stopped first and the refusal retried until the track is clear.
bool ShutDown() {
    const long state = State();
    if (state == StateShutDown)
        return true;
    if (state == StateFeeding || state == StateExceptionInProgress)
        px.StopFeeding();
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    long result = px.ShutDown();
    while (result != 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
        result = px.ShutDown();
    }
    // The export returns once the transport is in ShutDown.
    return Check("Pellix_ShutDown", result) && State() == StateShutDown;
}

// The core refuses to go while its last event is still being delivered on its own thread.
bool DllShutDown() {
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    long result = px.DLLShutDown();
    while (result != 0 && std::chrono::steady_clock::now() < deadline) {
        usleep(10000);
        result = px.DLLShutDown();
    }
    return Check("Pellix_DLLShutDown", result);
}

void ListImageFileSet(const fs::path& folder) {
    std::printf("image file set %s\n", (folder / SetName).c_str());
    std::error_code error;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files)
        std::printf("  %-14s %9ju bytes\n", file.filename().c_str(), static_cast<uintmax_t>(fs::file_size(file, error)));
    if (files.empty())
        std::printf("  (no files)\n");
}

fs::path DefaultLibrary() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return self.parent_path() / PELLIX_LIBRARY_FROM_PROGRAM;
}

fs::path MakeRunFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "pellix-scan.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? fs::path(name.data()) : fs::path(); // owner-only
}

int Usage() {
    std::fprintf(stderr, "usage: pellix-scan [--library <libPellix.so>] [--run-folder <folder>] [--items <1-500>]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    fs::path library, runFolder;
    long items = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--library") {
            library = argv[++i];
        } else if (arg == "--run-folder") {
            runFolder = argv[++i];
        } else if (arg == "--items") {
            char* end = nullptr;
            items = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || items < 1 || items > 500)
                return Usage();
        } else {
            return Usage();
        }
    }
    if (library.empty())
        library = DefaultLibrary();
    std::error_code error;
    if (runFolder.empty()) {
        runFolder = MakeRunFolder();
    } else {
        fs::create_directories(runFolder, error);
    }
    if (runFolder.empty() || !fs::is_directory(runFolder, error)) {
        std::fprintf(stderr, "pellix-scan: cannot make the run folder %s\n", runFolder.c_str());
        return 1;
    }
    runFolder = fs::absolute(runFolder, error);
    const fs::path captureRoot = runFolder / "images";

    // By file name, as every application loads the core; the plug-ins are found beside it.
    void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        std::fprintf(stderr, "pellix-scan: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    if (!ResolveAll(core))
        return 1;
    char version[64] = "";
    px.GetVersion(version, sizeof version);
    std::printf("core        %s (version %s)\n", library.c_str(), version);
    std::printf("run folder  %s\n", runFolder.c_str());

    bool ok = Check("Pellix_SetMsgHandler", px.SetMsgHandler(&OnEvent));
    const int changeOptionsBefore = EventCount(EvChangeOptions);
    ok = ok && Check("Pellix_StartUp", px.StartUp()) &&
         WaitForEvent(EvChangeOptions, changeOptionsBefore, "ChangeOptions state (scanner plug-in started)");
    if (ok) {
        const int readyBefore = EventCount(EvReadyToFeed);
        ok = SetOptions(captureRoot) && Check("Pellix_EnableOptions", px.EnableOptions()) &&
             WaitForEvent(EvReadyToFeed, readyBefore, "ReadyToFeed state (options enabled)") &&
             WaitUntil("ReadyToFeed state", [] { return State() == StateReadyToFeed; });
    }
    if (ok) {
        std::printf("feeding %ld items from the main hopper\n", items);
        std::printf("item  pocket  code line                          front bitonal/grey  rear bitonal/grey\n");
        ok = Feed(items);
    }
    // Whatever happened, the transport is taken down before the library goes.
    ok = ShutDown() && ok;
    px.SetMsgHandler(nullptr);
    ok = DllShutDown() && ok;
    dlclose(core);

    {
        std::lock_guard lock(g_Run.mutex);
        for (const std::string& problem : g_Run.problems) {
            std::fprintf(stderr, "pellix-scan: %s\n", problem.c_str());
            ok = false;
        }
        std::printf("%d items in their pockets; transport shut down\n", g_Run.pocketed);
    }
    ListImageFileSet(captureRoot / SetFolder);
    if (!ok)
        std::fprintf(stderr, "pellix-scan: failed\n");
    return ok ? 0 : 1;
}
