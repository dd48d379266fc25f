#pragma once
// What the Morrow plug-in's tests share: the scripted plug-in core laid out in a drivers folder,
// its control symbol, and the bundle loaded with dlopen and driven as the core drives it.

#include "BundleFixture.h"
#include "ScriptedCoreControl.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pellix::test::morrow {

using tolvan::LogMark;

// <folder>/drivers/MsdCorePellixPlugin.so (the folder only, without `core`).
void InstallCore(const std::filesystem::path& folder, bool core = true);

// The text at `path` of an XML document.
std::string Value(const std::string& xml, const std::string& path);

// The scripted core's control symbol, from the copy at `path`.
struct CoreControl {
    bool Attach(const std::filesystem::path& path);
    void Detach();
    ~CoreControl() { Detach(); }
    int Do(const std::string& command) const;
    std::vector<std::string> Calls() const;
    // The calls whose text starts with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix) const;

    void* handle = nullptr;
    ScriptedCore_Control_fn control = nullptr;
};

// A generic or unique options document from "Section/Key=value" lines.
std::string OptionsDocument(const std::string& root, const std::vector<std::string>& values);

class MorrowBundleTest : public BundleTest {
protected:
    void TearDown() override;

    // Lays out the program folder (drivers, with the core unless `core` is false) and the data
    // folder, attaches the core's control, then loads the bundle and hands it the callbacks.
    void Prepare(bool core = true);
    bool Initialize();
    // Initialize, then InitializeDevices.
    void Connect();
    // Prepare, Connect, and options enabled from the generic option lines and unique option lines.
    void Ready(const std::vector<std::string>& generic, const std::vector<std::string>& unique = {});
    // ShutdownPlugin, DeInitializeDll and the bundle unloaded.
    void Finish();

    std::filesystem::path Program() const { return home() / "program"; }
    std::filesystem::path Data() const { return home() / "data"; }
    bool EnableOptions(const std::vector<std::string>& generic, const std::vector<std::string>& unique = {});
    // The parameter writes since the last "clear", as "ID=VALUE".
    std::vector<std::string> Writes() const;
    LogMark Mark() const { return LogMark(m_RingName); }

    TestHost m_Host;
    CoreControl m_Core;
    std::string m_DeviceId;
    bool m_Finished = false;
};

} // namespace pellix::test::morrow
