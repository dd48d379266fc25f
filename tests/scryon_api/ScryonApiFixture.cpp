#include "ScryonApiFixture.h"

#include <semaphore.h>

#include <algorithm>
#include <cstring>

namespace fs = std::filesystem;

namespace pellix::test::scryon {

namespace {

std::mutex g_LogMutex;
std::vector<std::string> g_LogLines;

void CopyInto(const char* source, const fs::path& folder, const char* name) {
    fs::copy_file(source, folder / name, fs::copy_options::overwrite_existing);
}

} // namespace

void IgnoreMessage(int, char*, int, void*) {}

bool SxControl::Attach(const fs::path& path) {
    Detach();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
#define SXDOUBLE_RESOLVE(name) name = reinterpret_cast<SxDouble_##name##_fn>(dlsym(handle, "SxDouble_" #name));
    SXDOUBLE_CONTROL_LIST(SXDOUBLE_RESOLVE)
#undef SXDOUBLE_RESOLVE
    return Reset != nullptr;
}

void SxControl::Detach() {
    if (handle != nullptr)
        dlclose(handle);
    handle = nullptr;
}

std::string SxControl::CallText() const {
    std::string text(Calls(nullptr, 0) + 1, '\0');
    text.resize(Calls(text.data(), text.size()));
    return text;
}

bool SxControl::Called(const std::string& call) const {
    const std::string text = CallText();
    return text.find(call) != std::string::npos;
}

void SxControl::List(const std::string& serial) const {
    char bytes[11] = {};
    std::memcpy(bytes, serial.data(), std::min<size_t>(serial.size(), sizeof bytes));
    AddDevice(bytes);
}

void LogLines::Callback(char* line) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogLines.emplace_back(line);
}

void LogLines::Clear() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogLines.clear();
}

std::vector<std::string> LogLines::Lines() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    return g_LogLines;
}

size_t LogLines::Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    return static_cast<size_t>(std::count_if(g_LogLines.begin(), g_LogLines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

void FrontLibraryTest::SetUp() {
    m_Instance = UniqueName("SxOneInstance");
    setenv("PELLIX_SXENGINE_INSTANCE", m_Instance.c_str(), 1);
    LogLines::Clear();
}

void FrontLibraryTest::TearDown() {
    m_Sx.Detach();
    m_Qm.Detach();
    if (m_Front != nullptr) {
        auto setLog = reinterpret_cast<BOOL (*)(LOGCALLBACKPTR)>(dlsym(m_Front, "SkApiSetLogCallback"));
        if (setLog != nullptr)
            setLog(nullptr);
        dlclose(m_Front);
    }
    m_Front = nullptr;
    m_Api.reset();
    unsetenv("PELLIX_TOLVAN_LIBDIR");
    sem_unlink(m_Instance.c_str());
}

void FrontLibraryTest::Install(const Engines& engines) {
    const fs::path program = home() / "program";
    m_Drivers = program / "drivers";
    fs::create_directories(m_Drivers);
    CopyInto(SCRYON_FRONT_LIBRARY, m_Drivers, "libScryonAPI.so");
    switch (engines.sx) {
    case Sx::Full:
        CopyInto(SCRYON_SX_DOUBLE, m_Drivers, "libSxEngine.so");
        break;
    case Sx::No053:
        CopyInto(SCRYON_SX_DOUBLE_NO053, m_Drivers, "libSxEngine.so");
        break;
    case Sx::No100:
        CopyInto(SCRYON_SX_DOUBLE_NO100, m_Drivers, "libSxEngine.so");
        break;
    case Sx::None:
        break;
    }
    if (engines.qm == Qm::Real)
        CopyInto(SCRYON_QM_ENGINE, m_Drivers, "libQmEngine.so");
    else if (engines.qm == Qm::Double)
        CopyInto(SCRYON_QM_DOUBLE, m_Drivers, "libQmEngine.so");
    if (engines.sw)
        CopyInto(SCRYON_SW_STANDIN, m_Drivers, "libSwEngine.so");
    // The front library's first place to look: this drivers folder, not the machine's.
    setenv("PELLIX_TOLVAN_LIBDIR", m_Drivers.c_str(), 1);

    m_Api = std::make_unique<TolvanAPI>();
    ASSERT_TRUE(m_Api->LoadDrivers(program.c_str()));
    m_Front = dlopen((m_Drivers / "libScryonAPI.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(m_Front, nullptr);
    EXPECT_EQ(m_Api->SKAPI_SkApiSetLogCallback(&LogLines::Callback), 1u);
    if (engines.sx != Sx::None) {
        ASSERT_TRUE(m_Sx.Attach(m_Drivers / "libSxEngine.so"));
    }
    if (engines.qm == Qm::Double) {
        ASSERT_TRUE(m_Qm.Attach(m_Drivers / "libQmEngine.so"));
    }
}

ERR_CODE FrontLibraryTest::Call0(const char* name) { return Symbol<ERR_CODE (*)()>(name)(); }

ERR_CODE FrontLibraryTest::FwVersion(DWORD id, char* buffer, int length) {
    char local[64] = "";
    if (buffer == nullptr) {
        buffer = local;
        length = sizeof local;
    }
    return Symbol<ERR_CODE (*)(DWORD, char*, INT)>("GetFwVersion")(id, buffer, length);
}

std::vector<DeviceListStruct> FrontLibraryTest::DeviceList(ERR_CODE* code) {
    std::vector<DeviceListStruct> list(96);
    DWORD count = 0;
    const ERR_CODE result = m_Api->SKAPI_SkApiGetDeviceList(list.data(), static_cast<DWORD>(list.size()), &count);
    if (code != nullptr)
        *code = result;
    list.resize(result == 0 ? count : 0);
    return list;
}

DWORD FrontLibraryTest::Start(const char* serial, ERR_CODE* code) {
    DWORD id = 0;
    const ERR_CODE result = m_Api->SKAPI_StartUp(serial, &IgnoreMessage, &id);
    if (code != nullptr)
        *code = result;
    return result == 0 ? id : 0;
}

void* FrontLibraryTest::EngineHandle(const char* file) const {
    return dlopen((m_Drivers / file).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

} // namespace pellix::test::scryon
