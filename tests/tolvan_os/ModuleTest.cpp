// Two modules loaded with dlopen, each with its own copy of the OS layer: each keeps its own log
// switches, log callback and PDF settings.

#include "OsTestSupport.h"
#include "PdfContent.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

using namespace tolvan::test;

namespace {

struct Module {
    explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle == nullptr)
            return;
        setCallback = reinterpret_cast<void (*)(CMN_LOG_CALLBACK)>(dlsym(handle, "OsModuleSetLogCallback"));
        log = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "OsModuleLog"));
        enable = reinterpret_cast<void (*)(unsigned long)>(dlsym(handle, "OsModuleEnableLog"));
        disable = reinterpret_cast<void (*)()>(dlsym(handle, "OsModuleDisableLog"));
        leftMargin = reinterpret_cast<void (*)(int)>(dlsym(handle, "OsModuleSetLeftMargin"));
        getPdf = reinterpret_cast<bool (*)(const char*, char**, int*)>(dlsym(handle, "OsModuleGetPdf"));
    }
    ~Module() {
        if (handle != nullptr)
            dlclose(handle);
    }
    bool ready() const { return handle && setCallback && log && enable && disable && leftMargin && getPdf; }

    std::string Pdf(const char* text) {
        char* pdf = nullptr;
        int size = 0;
        return getPdf(text, &pdf, &size) ? std::string(pdf, size_t(size)) : std::string();
    }

    void* handle;
    void (*setCallback)(CMN_LOG_CALLBACK) = nullptr;
    void (*log)(const char*) = nullptr;
    void (*enable)(unsigned long) = nullptr;
    void (*disable)() = nullptr;
    void (*leftMargin)(int) = nullptr;
    bool (*getPdf)(const char*, char**, int*) = nullptr;
};

std::mutex gLock;
std::vector<std::string> gFirst, gSecond;
void FirstCallback(char* line) {
    std::lock_guard<std::mutex> lock(gLock);
    gFirst.emplace_back(line);
}
void SecondCallback(char* line) {
    std::lock_guard<std::mutex> lock(gLock);
    gSecond.emplace_back(line);
}

size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    std::lock_guard<std::mutex> lock(gLock);
    size_t n = 0;
    for (const auto& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(OsModules, EachModuleKeepsItsOwnLogSwitchesAndCallback) {
    Module first(OS_PROBE_MODULE);
    Module second(OS_SECOND_MODULE);
    ASSERT_TRUE(first.ready()) << dlerror();
    ASSERT_TRUE(second.ready()) << dlerror();
    ResetLogSwitches(0);
    LogCapture mine; // this program's own copy

    first.setCallback(FirstCallback);
    second.setCallback(SecondCallback);
    first.enable(1);
    second.enable(1);
    first.disable();
    StderrCapture err;
    first.log("line of the first");
    second.log("line of the second");
    EXPECT_EQ(Count(gFirst, "line of the first"), 1u);
    EXPECT_EQ(Count(gFirst, "line of the second"), 0u);
    EXPECT_EQ(Count(gSecond, "line of the second"), 1u);
    EXPECT_EQ(Count(gSecond, "line of the first"), 0u);
    EXPECT_TRUE(mine.lines().empty()) << "neither reached this program's callback";
    const std::string text = err.text();
    EXPECT_EQ(text.find("line of the first"), std::string::npos) << "the first module's logging is off";
    EXPECT_NE(text.find("line of the second"), std::string::npos) << "the second's stays on";
    first.setCallback(nullptr);
    second.setCallback(nullptr);
}

TEST(OsModules, EachModuleKeepsItsOwnPdfSettingsAndResult) {
    Module first(OS_PROBE_MODULE);
    Module second(OS_SECOND_MODULE);
    ASSERT_TRUE(first.ready());
    first.leftMargin(40);
    const std::string fromSecond = second.Pdf("second");
    const std::string fromFirst = first.Pdf("first");
    ASSERT_FALSE(fromFirst.empty());
    ASSERT_FALSE(fromSecond.empty());
    // Each result stays valid: the other module's build freed nothing of it.
    EXPECT_EQ(fromSecond.compare(0, 5, "%PDF-"), 0);
    EXPECT_EQ(fromFirst.compare(0, 5, "%PDF-"), 0);
    EXPECT_NEAR(Text(PageContent(fromFirst)).x, 40 / 0.0847, 0.01);
    EXPECT_NEAR(Text(PageContent(fromSecond)).x, 5 / 0.0847, 0.01) << "the default margin of its own";
}
