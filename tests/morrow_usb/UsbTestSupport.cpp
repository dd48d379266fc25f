#include "UsbTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

template <typename T>
void Bind(void* handle, const char* name, T& slot) {
    slot = reinterpret_cast<T>(dlsym(handle, name));
    if (slot == nullptr)
        ADD_FAILURE() << "missing export " << name;
}

} // namespace

MrlUsbLibrary& MrlUsbLibrary::Get(bool sim, const char* scenario) {
    static MrlUsbLibrary* library = [sim, scenario] {
        auto* l = new MrlUsbLibrary;
        char folder[] = "/tmp/mrlusb-test-XXXXXX";
        l->debugDir = mkdtemp(folder) != nullptr ? folder : "/tmp";
        if (l->debugDir != "/tmp") {
            static std::string made = l->debugDir;
            std::atexit([] {
                std::error_code ignored;
                fs::remove_all(made, ignored);
            });
        }
        setenv("PELLIX_MORROW_DEBUG_DIR", l->debugDir.c_str(), 1);
        setenv("PELLIX_MORROW_TIME_SCALE", "1000", 1);
        unsetenv("PELLIX_MRT4_SIM_SCENARIO");
        if (scenario != nullptr) {
            const fs::path file = fs::path(l->debugDir) / "scenario.txt";
            std::ofstream(file) << scenario;
            setenv("PELLIX_MRT4_SIM_SCENARIO", file.c_str(), 1);
        }
        if (sim)
            setenv("PELLIX_MORROW_USB", "sim", 1);
        else
            unsetenv("PELLIX_MORROW_USB");
        const fs::path transport = MORROW_USB_TRANSPORT;
        l->driversDir = transport.parent_path().string();
        if (sim) {
            l->sim = dlopen((transport.parent_path() / "libMRT4Sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            EXPECT_NE(l->sim, nullptr) << dlerror();
        }
        l->transport = dlopen(transport.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(l->transport, nullptr) << dlerror();
        if (l->transport != nullptr) {
            Bind(l->transport, "CreateMrlUSB2", l->create2);
            Bind(l->transport, "CreateMrlUSB", l->create);
            Bind(l->transport, "CreateEnumScanners", l->createEnum);
            Bind(l->transport, "Version", l->version);
            Bind(l->transport, "LogMode", l->logMode);
        }
        if (l->sim != nullptr) {
            Bind(l->sim, "MRT4Sim_Attach", l->attach);
            Bind(l->sim, "MRT4Sim_Detach", l->detach);
            Bind(l->sim, "MRT4Sim_DefaultConfig", l->defaultConfig);
            Bind(l->sim, "MRT4Sim_AddFault", l->addFault);
            Bind(l->sim, "MRT4Sim_ClearFaults", l->clearFaults);
            Bind(l->sim, "MRT4Sim_LogCount", l->logCount);
            Bind(l->sim, "MRT4Sim_LogEntry", l->logEntry);
            Bind(l->sim, "MRT4Sim_ClearLog", l->clearLog);
            Bind(l->sim, "MRT4Sim_LastWrite", l->lastWrite);
            Bind(l->sim, "MRT4Sim_OpenHandles", l->openHandles);
            Bind(l->sim, "MRT4Sim_LoadScenario", l->loadScenario);
            Bind(l->sim, "MRT4Sim_AddDocument", l->addDocument);
            Bind(l->sim, "MRT4Sim_HopperCount", l->hopperCount);
            Bind(l->sim, "MRT4Sim_PocketCount", l->pocketCount);
        }
        if (l->logMode != nullptr)
            l->logMode(1);
        return l;
    }();
    return *library;
}

std::vector<MRT4SimLogEntry> MrlUsbLibrary::Requests() const {
    std::vector<MRT4SimLogEntry> entries;
    const int count = logCount();
    for (int i = 0; i < count; ++i) {
        MRT4SimLogEntry e{};
        if (logEntry(i, &e) == 0)
            entries.push_back(e);
    }
    return entries;
}

bool MrlUsbLibrary::AddDocuments(int count, int faultAt, int fault) const {
    for (int i = 1; i <= count; ++i) {
        MRT4SimDocument doc{};
        std::snprintf(doc.codeLine, sizeof doc.codeLine, "<%09d<1234567890%02d:", 100000000 + i, i);
        doc.fault = i == faultAt ? fault : 0;
        if (addDocument(&doc) != 0)
            return false;
    }
    return true;
}

std::string MrlUsbLibrary::LogText() const {
    std::ifstream in(fs::path(debugDir) / "mrlusb.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void MrlUsbLibrary::ClearLogText() const {
    std::ofstream(fs::path(debugDir) / "mrlusb.log", std::ios::binary | std::ios::trunc);
}
