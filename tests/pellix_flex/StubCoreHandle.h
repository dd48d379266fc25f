#pragma once
// The stand-in core that the binding under test loaded, held open so that a test reaches its
// control functions.

#include <gtest/gtest.h>

#include <dlfcn.h>

class StubCoreHandle {
public:
    StubCoreHandle() = default;
    StubCoreHandle(const StubCoreHandle &) = delete;
    StubCoreHandle &operator=(const StubCoreHandle &) = delete;
    ~StubCoreHandle() { Release(); }

    // Takes hold of the stand-in once the binding has loaded it; false when it is not loaded.
    bool Attach() {
        m_Handle = dlopen((std::string(STUB_PELLIX_FOLDER) + "/libPellix.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        return m_Handle != nullptr;
    }
    void Release() {
        if (m_Handle != nullptr)
            dlclose(m_Handle);
        m_Handle = nullptr;
    }
    // A control function of the stand-in; one it lacks fails the test.
    template <class F> F Control(const char *name) const {
        auto f = reinterpret_cast<F>(dlsym(m_Handle, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

private:
    void *m_Handle = nullptr;
};
