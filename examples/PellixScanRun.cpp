// pellix-scan [--library <libPellix.so>] [--run-folder <folder>] [--items <count>] [--scenario <file>]
//             [--plugin <display name>] [--list-attempts <count>]
//
// An application of the core: it loads libPellix.so by its file name (no link-time dependency),
// starts the transport with the scanner plug-in installed beside the library (in a build tree the
// Tolvan plug-in over the simulated Scryon X), asks for front and rear images in two colour types
// and for image file sets, feeds the items, prints each item's code line, pocket and image sizes as
// it lands in its pocket, shuts down, checks that nothing of the transport is left running, and
// lists the image file set the core wrote.
//
// Without --library the core is looked for where the build lays out the example, relative to this
// program. The Tolvan engines run on the simulated Scryon X unless PELLIX_TOLVAN_USB says otherwise;
// it loads the scenario given with --scenario (default: scryonx-example.ini beside this program)
// unless PELLIX_SCRYONX_SIM_SCENARIO names one. Without --run-folder a private folder is made under
// $TMPDIR (or /tmp); the image file sets and the plug-in's log lines (oem.log) go below it. HOME is
// used as given: the core keeps its option files and log settings there.
//
// With --plugin the core's "SelectPlugin" pass-through chooses that bundle before start-up, and the
// core is looked for in the layout that holds more than one bundle. For the LQ bundle
// ("Brenmar-LQSeries") the scanner library runs on the simulated LQ scanner unless
// PELLIX_BRENMAR_USB says otherwise, with the scenario given with --scenario (default:
// lq-example.ini beside this program) unless PELLIX_LQSCANNER_SIM_SCENARIO names one; for the
// MR-T4 bundle ("Morrow-MRT4") the transport runs on the simulated MR-T4 unless PELLIX_MORROW_USB
// says otherwise, with mrt4-raw-example.ini (the MR-T4 in raw mode) unless PELLIX_MRT4_SIM_SCENARIO
// names one.
//
// The start-up asks for the device list up to --list-attempts times (default 10,000, about 12 s when
// no scanner ever comes), 1 ms apart.

#include "PellixAPI.h" // prototypes only: every function is looked up with dlsym

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
    decltype(&Pellix_GetTransportInfo) GetTransportInfo;
    decltype(&Pellix_SetDriverOption) SetDriverOption;
    decltype(&Pellix_CallPassthroughMethod) CallPassthroughMethod;
};
Exports px{};
// This program's own messages; the Tolvan libraries write their console lines to the standard error
// stream, which goes to console.log in the run folder.
FILE* g_Err = stderr;

template <typename F> bool Resolve(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function == nullptr)
        std::fprintf(g_Err, "pellix-scan: %s is missing from the library\n", name);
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
    ok &= Resolve(library, "Pellix_GetTransportInfo", px.GetTransportInfo);
    ok &= Resolve(library, "Pellix_SetDriverOption", px.SetDriverOption);
    ok &= Resolve(library, "Pellix_CallPassthroughMethod", px.CallPassthroughMethod);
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

// The scanner's pockets, as it reports them once started.
std::atomic<long> g_Pockets{2};

// The scanner's first two pockets in turn: odd items to pocket 2, even ones to pocket 1; a scanner
// with one pocket takes every item there.
long PocketFor(long itemId) { return itemId % 2 == 1 && g_Pockets.load() > 1 ? 2 : 1; }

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
        std::fprintf(g_Err, "pellix-scan: the transport died (no scanner plug-in or device) while waiting for %s\n",
                     what);
        return false;
    }
    if (!ok)
        std::fprintf(g_Err, "pellix-scan: no %s within %lld s\n", what, static_cast<long long>(WaitLimit.count()));
    return ok;
}

bool WaitForEvent(long id, int countBefore, const char* what) {
    return WaitUntil(what, [&] { return g_Run.events[id] > countBefore; });
}

bool Check(const char* call, long result) {
    if (result != 0)
        std::fprintf(g_Err, "pellix-scan: %s answered %s\n", call, ReturnText(result).c_str());
    return result == 0;
}

bool SetOption(const char* section, const char* key, const std::string& value) {
    std::string call = std::string("Pellix_SetGenericOption(") + section + ", " + key + ")";
    return Check(call.c_str(), px.SetGenericOption(const_cast<char*>(section), const_cast<char*>(key),
                                                   const_cast<char*>(value.c_str())));
}

// Before the start-up: the plug-in's log lines come to this program, and the Tolvan plug-in asks
// for the device list until the scanner is listed, which it is once its firmware is loaded and it
// is identified (about a second for the simulated Scryon X; the default five queries 1 ms apart
// expect a scanner that is up already). A scanner that never comes is given up after them all.
bool StartUpSettings(long listAttempts) {
    const std::string attempts = std::to_string(listAttempts);
    char method[] = "EnableOEMLoggingCallback(true)";
    char answer[16] = "";
    return Check("Pellix_CallPassthroughMethod(EnableOEMLoggingCallback)",
                 px.CallPassthroughMethod(method, answer, sizeof answer)) &&
           Check("Pellix_SetDriverOption(Other, GetDeviceListRetryAttempts)",
                 px.SetDriverOption(const_cast<char*>("Other"), const_cast<char*>("GetDeviceListRetryAttempts"),
                                    const_cast<char*>(attempts.c_str())));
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
        std::fprintf(g_Err, "pellix-scan: only %d of %ld items reached their pockets\n", g_Run.pocketed, items);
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

// The plug-in's log lines (its device libraries' own) go to oem.log in the run folder; the lines
// that show the scanner being brought up are printed as well.
std::mutex g_OemMutex;
FILE* g_OemLog = nullptr;

// The Tolvan libraries' lines that show the scanner brought up: its firmware loaded, its serial
// number read and its Connected event; their text after the line's header.
const char* BringUpText(const char* line) {
    static const char* const marks[] = {"FW download succesfully", "] Serial number: ", " SORTER_CONNECTED"};
    for (const char* mark : marks) {
        if (std::strstr(line, mark) != nullptr) {
            const char* text = std::strstr(line, " : ");
            return text != nullptr ? text + 3 : line;
        }
    }
    return nullptr;
}

// The process's threads, to tell what of the transport is left once the library is shut down.
size_t ThreadCount() {
    std::error_code error;
    size_t count = 0;
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// The named semaphore that lets one SX engine run per machine: the road's only one.
std::string EngineSemaphore() {
    const char* name = std::getenv("PELLIX_SXENGINE_INSTANCE");
    return name != nullptr && *name != '\0' ? name : "SXEngineDll_OneInstanceTest";
}

bool NamedSemaphoreExists(const std::string& name) {
    std::error_code error;
    return fs::exists("/dev/shm/sem." + (name[0] == '/' ? name.substr(1) : name), error);
}

std::string TransportInfo(const char* key) {
    char value[128] = "";
    if (px.GetTransportInfo(const_cast<char*>("General"), const_cast<char*>(key), value, sizeof value) != 0)
        return "?";
    return value;
}

fs::path ProgramFolder() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error).parent_path();
}

fs::path DefaultLibrary() { return ProgramFolder() / PELLIX_LIBRARY_FROM_PROGRAM; }

fs::path MakeRunFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "pellix-scan.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) ? fs::path(name.data()) : fs::path(); // owner-only
}

// A file the run is given must be a regular file this process can read; otherwise the reason.
std::string Unreadable(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    return regular ? std::string() : "not a regular file";
}

// The text of a warning or error line after its header ("... -> ERROR  : text"); a line the
// libraries write without a header ("ScryonXSim: ...") is taken whole. Empty for any other line.
std::string ReasonText(const std::string& line) {
    for (const char* kind : {"-> ERROR", "-> WARN"}) {
        const size_t at = line.find(kind);
        if (at == std::string::npos)
            continue;
        const size_t text = line.find(": ", at);
        return text == std::string::npos ? std::string() : line.substr(text + 2);
    }
    size_t name = 0;
    while (name < line.size() && std::isalnum(static_cast<unsigned char>(line[name])))
        ++name;
    if (name > 0 && std::isalpha(static_cast<unsigned char>(line[0])) && line.compare(name, 2, ": ") == 0)
        return line;
    return {};
}

// Why the transport died, as its logs tell it: the warning and error lines of console.log, then
// those of oem.log, each text once and in the order first written.
void PrintReasons(const fs::path& runFolder) {
    constexpr size_t MaxLines = 40;
    std::set<std::string> seen;
    size_t printed = 0, more = 0;
    for (const char* name : {"console.log", "oem.log"}) {
        std::ifstream in(runFolder / name);
        for (std::string line; std::getline(in, line);) {
            const std::string text = ReasonText(line);
            if (text.empty() || !seen.insert(text).second)
                continue;
            if (printed == MaxLines) {
                ++more;
                continue;
            }
            if (printed++ == 0)
                std::fprintf(g_Err, "pellix-scan: the warnings and errors of its logs in %s:\n",
                             runFolder.c_str());
            std::fprintf(g_Err, "  %-11s %s\n", name, text.c_str());
        }
    }
    if (more > 0)
        std::fprintf(g_Err, "  (%zu more in the logs)\n", more);
}

int Usage() {
    std::fprintf(g_Err, "usage: pellix-scan [--library <libPellix.so>] [--run-folder <folder>] [--items <1-500>]"
                         " [--scenario <file>] [--plugin <display name>] [--list-attempts <5-10000>]\n");
    return 2;
}

bool EqualNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The bundle chosen by its display name; false when the core has none of that name.
bool SelectPlugin(const std::string& name) {
    std::string call = "SelectPlugin(" + name + ")";
    std::vector<char> buffer(call.begin(), call.end());
    buffer.resize(std::max<size_t>(buffer.size() + 1, 64), '\0');
    if (!Check("Pellix_CallPassthroughMethod(SelectPlugin)",
               px.CallPassthroughMethod(buffer.data(), buffer.data(), static_cast<long>(buffer.size()))))
        return false;
    if (std::strcmp(buffer.data(), "true") != 0) {
        std::fprintf(g_Err, "pellix-scan: the core has no scanner plug-in named \"%s\"\n", name.c_str());
        return false;
    }
    return true;
}

} // namespace

// Looked up by the core in this program (linked with -rdynamic); called on the plug-in's threads.
extern "C" __attribute__((visibility("default"))) void PellixOemLogStringCallback(const char* line) {
    if (line == nullptr)
        return;
    std::lock_guard lock(g_OemMutex);
    if (g_OemLog != nullptr)
        std::fprintf(g_OemLog, "%s\n", line);
    if (const char* text = BringUpText(line)) {
        std::printf("scanner     %s\n", text);
        std::fflush(stdout);
    }
}

// A log of the run, emptied: owner-only, since the libraries' lines may hold code lines, and never
// through a link, since a run folder given on the command line may be one that others share.
int OpenRunLog(const fs::path& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        fchmod(fd, 0600);
    else
        std::fprintf(g_Err, "pellix-scan: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return fd;
}

int main(int argc, char** argv) {
    fs::path library, runFolder, scenario;
    std::string plugin;
    long items = 10;
    long listAttempts = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (arg == "--library") {
            library = argv[++i];
        } else if (arg == "--run-folder") {
            runFolder = argv[++i];
        } else if (arg == "--scenario") {
            scenario = argv[++i];
        } else if (arg == "--plugin") {
            plugin = argv[++i];
            if (plugin.empty() || plugin.find_first_of("(),") != std::string::npos)
                return Usage();
        } else if (arg == "--items") {
            char* end = nullptr;
            items = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || items < 1 || items > 500)
                return Usage();
        } else if (arg == "--list-attempts") {
            char* end = nullptr;
            listAttempts = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || listAttempts < 5 || listAttempts > 10000)
                return Usage();
        } else {
            return Usage();
        }
    }
    // Each bundle's simulator: the setting that puts it below the USB layer, the one that names its
    // scenario, and the scenario shipped beside this program. A run without --plugin (or with a
    // bundle not listed) takes the Tolvan one's.
    struct BundleSettings {
        const char* plugin;
        const char* usbVariable;
        const char* scenarioVariable;
        const char* scenarioFile;
    };
    static const BundleSettings bundles[] = {
        {"Tolvan-ScryonAPI", "PELLIX_TOLVAN_USB", "PELLIX_SCRYONX_SIM_SCENARIO", "scryonx-example.ini"},
        {"Brenmar-LQSeries", "PELLIX_BRENMAR_USB", "PELLIX_LQSCANNER_SIM_SCENARIO", "lq-example.ini"},
        {"Morrow-MRT4", "PELLIX_MORROW_USB", "PELLIX_MRT4_SIM_SCENARIO", "mrt4-raw-example.ini"},
    };
    const BundleSettings* bundle = &bundles[0];
    for (const BundleSettings& b : bundles)
        if (EqualNoCase(plugin, b.plugin))
            bundle = &b;
    const bool lq = bundle == &bundles[1];
    // Only the Tolvan bundle's engine makes the machine-wide named semaphore; with another bundle it
    // may belong to any other program on the machine.
    const bool engineRun = bundle == &bundles[0];
    const char* const usbVariable = bundle->usbVariable;
    const char* const scenarioVariable = bundle->scenarioVariable;
    if (scenario.empty())
        scenario = ProgramFolder() / bundle->scenarioFile;
    if (library.empty())
        library = plugin.empty() ? DefaultLibrary() : ProgramFolder() / PELLIX_ALL_LIBRARY_FROM_PROGRAM;
    // The files the run is given are read before anything starts: the scenario the simulated
    // scanner loads (the environment's, when it names one) and the core.
    const char* scenarioFromEnvironment = std::getenv(scenarioVariable);
    if (scenarioFromEnvironment != nullptr && *scenarioFromEnvironment != '\0')
        scenario = scenarioFromEnvironment;
    const bool simulated = [usbVariable] {
        const char* usb = std::getenv(usbVariable);
        return usb == nullptr || std::strcmp(usb, "sim") == 0;
    }();
    const std::pair<const char*, fs::path> given[] = {{"scenario", scenario}, {"core", library}};
    for (const auto& [what, file] : given) {
        if (!simulated && std::strcmp(what, "scenario") == 0)
            continue;
        if (const std::string reason = Unreadable(file); !reason.empty()) {
            std::fprintf(g_Err, "pellix-scan: cannot read the %s %s: %s\n", what, file.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    std::error_code error;
    if (runFolder.empty()) {
        runFolder = MakeRunFolder();
    } else {
        fs::create_directories(runFolder, error);
    }
    if (runFolder.empty() || !fs::is_directory(runFolder, error)) {
        std::fprintf(g_Err, "pellix-scan: cannot make the run folder %s\n", runFolder.c_str());
        return 1;
    }
    runFolder = fs::absolute(runFolder, error);
    const fs::path captureRoot = runFolder / "images";

    // The USB layer beneath the plug-in reads these when the plug-in starts it; a user with a real
    // scanner sets PELLIX_TOLVAN_USB (PELLIX_BRENMAR_USB, PELLIX_MORROW_USB) to anything but "sim".
    setenv(usbVariable, "sim", 0);
    setenv(scenarioVariable, fs::absolute(scenario, error).c_str(), 0);
    {
        std::lock_guard lock(g_OemMutex);
        const int oem = OpenRunLog(runFolder / "oem.log");
        g_OemLog = oem >= 0 ? fdopen(oem, "w") : nullptr;
        if (g_OemLog == nullptr && oem >= 0)
            close(oem);
    }
    const int console = g_OemLog != nullptr ? OpenRunLog(runFolder / "console.log") : -1;
    if (console < 0)
        return 1;
    const int ownErr = dup(STDERR_FILENO);
    if (console >= 0 && ownErr >= 0) {
        if (FILE* own = fdopen(ownErr, "w")) {
            g_Err = own;
            dup2(console, STDERR_FILENO);
        }
    }
    if (console >= 0)
        close(console);
    const size_t threadsBefore = ThreadCount();
    const std::string engineSemaphore = EngineSemaphore();

    // By file name, as every application loads the core; the plug-ins are found beside it.
    void* core = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (core == nullptr) {
        std::fprintf(g_Err, "pellix-scan: cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    if (!ResolveAll(core))
        return 1;
    char version[64] = "";
    px.GetVersion(version, sizeof version);
    std::printf("core        %s (version %s)\n", library.c_str(), version);
    std::printf("run folder  %s\n", runFolder.c_str());

    bool ok = Check("Pellix_SetMsgHandler", px.SetMsgHandler(&OnEvent)) && StartUpSettings(listAttempts) &&
              (plugin.empty() || SelectPlugin(plugin));
    // The LQ scenario's code lines are E-13B: the library's magnetic reader is set to that font.
    if (ok && lq)
        ok = Check("Pellix_SetDriverOption(Micr, MagReaderType)",
                   px.SetDriverOption(const_cast<char*>("Micr"), const_cast<char*>("MagReaderType"),
                                      const_cast<char*>("1")));
    const int changeOptionsBefore = EventCount(EvChangeOptions);
    ok = ok && Check("Pellix_StartUp", px.StartUp()) &&
         WaitForEvent(EvChangeOptions, changeOptionsBefore, "ChangeOptions state (scanner plug-in started)");
    if (ok) {
        std::printf("scanner     %s %s, serial number %s, firmware %s, %s pockets\n", TransportInfo("Make").c_str(),
                    TransportInfo("Model").c_str(), TransportInfo("SerialNumber").c_str(),
                    TransportInfo("FirmwareVersion").c_str(), TransportInfo("PocketCount").c_str());
        g_Pockets = std::max(1L, std::atol(TransportInfo("PocketCount").c_str()));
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

    // Every thread of the transport has ended and every named semaphore it made is gone.
    const size_t threadsAfter = ThreadCount();
    const size_t threadsLeft = threadsAfter > threadsBefore ? threadsAfter - threadsBefore : 0;
    const bool semaphoreLeft = engineRun && NamedSemaphoreExists(engineSemaphore);
    if (threadsLeft != 0 || semaphoreLeft) {
        std::fprintf(g_Err, "pellix-scan: left after shut-down: %zu thread(s)%s\n", threadsLeft,
                     semaphoreLeft ? (", the named semaphore " + engineSemaphore).c_str() : "");
        ok = false;
    }
    {
        std::lock_guard lock(g_OemMutex);
        if (g_OemLog != nullptr)
            std::fclose(g_OemLog);
        g_OemLog = nullptr;
    }
    // The transport died: what its logs say is the reason.
    if (EventCount(EvIsDead) > 0)
        PrintReasons(runFolder);

    {
        std::lock_guard lock(g_Run.mutex);
        for (const std::string& problem : g_Run.problems) {
            std::fprintf(g_Err, "pellix-scan: %s\n", problem.c_str());
            ok = false;
        }
        std::printf("%d items in their pockets; transport shut down\n", g_Run.pocketed);
        if (threadsLeft == 0 && !semaphoreLeft)
            std::printf("no thread and no named semaphore left\n");
    }
    ListImageFileSet(captureRoot / SetFolder);
    if (!ok)
        std::fprintf(g_Err, "pellix-scan: failed\n");
    return ok ? 0 : 1;
}
