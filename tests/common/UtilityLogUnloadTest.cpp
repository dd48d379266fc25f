// Every module carries its own utility log. Unloading the module must free it, ring and counter
// mappings included, while the module's static objects can still log from their destructors.

#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Report = void (*)(const char* who, bool logged);
using ProbeRun = bool (*)(const char* tag, Report report);

std::vector<std::pair<std::string, bool>> g_Reports;

void Record(const char* who, bool logged) { g_Reports.emplace_back(who, logged); }

// Mappings of the utility ring, its lock and the record counter in this process.
size_t LogMappings() {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("UMemVw") != std::string::npos || line.find("QdrLogEntryId") != std::string::npos)
            ++count;
    return count;
}

struct Probe {
    const char* path;
    bool logsAtLoad;
};

const Probe Probes[] = {
    {UTILITY_LOG_PROBE_AT_LOAD, true},
    {UTILITY_LOG_PROBE_ON_FIRST_USE, false},
};

bool Reported(const std::string& who, bool logged) {
    for (const auto& report : g_Reports)
        if (report.first == who)
            return report.second == logged;
    return false;
}

TEST(UtilityLogUnload, AnUnloadedModuleFreesItsLogAndItsStaticObjectsStillLogOnTheWayOut) {
    for (const Probe& probe : Probes) {
        SCOPED_TRACE(probe.path);
        const size_t mappingsBefore = LogMappings();
        for (int round = 0; round < 4; ++round) {
            g_Reports.clear();
            void* module = dlopen(probe.path, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(module, nullptr) << dlerror();
            auto run = reinterpret_cast<ProbeRun>(dlsym(module, "ProbeRun"));
            ASSERT_NE(run, nullptr);
            const std::string tag = pellix::test::UniqueName("unload-");
            EXPECT_TRUE(run(tag.c_str(), Record));
            ASSERT_EQ(dlclose(module), 0);
            EXPECT_EQ(dlopen(probe.path, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";

            // The ring is shared with every other process, which may overwrite these lines at
            // once; that the log took them is what counts here.
            for (const char* who : {"running", "late", "early"})
                EXPECT_TRUE(Reported(who, true)) << who;
            // Destroyed after the log was freed: answered by a logger that logs nothing.
            if (probe.logsAtLoad) {
                EXPECT_TRUE(Reported("earliest", false));
            }
        }
        EXPECT_EQ(LogMappings(), mappingsBefore) << "the module's log mappings outlived it";
    }
}

TEST(UtilityLogUnload, AModuleOpensItsLogWhenItIsLoadedWithoutBeingAskedTo) {
    // Nothing in this module logs at load; its ring is there for the log viewer all the same.
    const size_t mappingsBefore = LogMappings();
    void* module = dlopen(UTILITY_LOG_PROBE_SILENT_AT_LOAD, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_GT(LogMappings(), mappingsBefore) << "no ring, lock word or record counter mapped";
    ASSERT_EQ(dlclose(module), 0);
    EXPECT_EQ(LogMappings(), mappingsBefore);
}

} // namespace
