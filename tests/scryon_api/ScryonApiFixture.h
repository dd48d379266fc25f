#pragma once
// The front library under test: a drivers folder of its own per test with the real
// libScryonAPI.so and a choice of engines, loaded through the Tolvan plug-in's binding (which loads
// the engines it knows by full path first, as the plug-in does). The front library's functions are
// reached through the binding where it shows the code, and by name otherwise.

#include "EngineEntries.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "SxDoubleControl.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellix::test::scryon {

enum class Sx { None, Full, No053, No100 };
enum class Qm { None, Real, Double };

struct Engines {
    Sx sx = Sx::Full;
    Qm qm = Qm::Real;
    bool sw = false;
};

// The double's control functions, resolved from the copy the front library loaded.
struct SxControl {
#define SXDOUBLE_MEMBER(name) SxDouble_##name##_fn name = nullptr;
    SXDOUBLE_CONTROL_LIST(SXDOUBLE_MEMBER)
#undef SXDOUBLE_MEMBER
    bool Attach(const std::filesystem::path& path);
    void Detach();
    ~SxControl() { Detach(); }
    std::string CallText() const;
    bool Called(const std::string& call) const;
    void List(const std::string& serial) const; // up to 11 bytes, unterminated at 11
    void* handle = nullptr;
};

// Every line the log callback received, in order.
class LogLines {
public:
    static void Callback(char* line);
    static void Clear();
    static std::vector<std::string> Lines();
    // Lines that contain `part`.
    static size_t Count(const std::string& part);
};

class FrontLibraryTest : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lays out the drivers folder and loads it through the binding.
    void Install(const Engines& engines = Engines{});
    // A function of the front library by name (typed by the caller).
    template <class Function> Function Symbol(const char* name) {
        void* address = dlsym(m_Front, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }
    // The codes of the front library's calls that the binding turns into 1 or 0.
    ERR_CODE Call0(const char* name);
    ERR_CODE FwVersion(DWORD id, char* buffer = nullptr, int length = 0);

    std::vector<DeviceListStruct> DeviceList(ERR_CODE* code = nullptr);
    // StartUp through the binding; the public id, or 0 on a failure (code in *code).
    DWORD Start(const char* serial, ERR_CODE* code = nullptr);
    void* EngineHandle(const char* file) const;

    std::filesystem::path m_Drivers;
    std::unique_ptr<TolvanAPI> m_Api;
    void* m_Front = nullptr;
    SxControl m_Sx;
    SxControl m_Qm;
    std::string m_Instance;
};

void IgnoreMessage(int, char*, int, void*);

} // namespace pellix::test::scryon
