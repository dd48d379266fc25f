#pragma once
// The test build of libPellix with its scriptable driver, loaded as an application loads it.

#include "PellixConstants.h"
#include "PellixLibrary.h"
#include "TestDriverControl.h"

#include <algorithm>

namespace pellix::test {

class ApiWithTestDriver : public PellixLibraryTest {
protected:
    void SetUp() override {
        PellixLibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        script = Function<PellixTestScriptFn>("PellixTest_Script")();
        setState = Function<PellixTestSetStateFn>("PellixTest_SetState");
        changeState = Function<PellixTestChangeStateFn>("PellixTest_ChangeState");
        queueEvent = Function<PellixTestQueueEventFn>("PellixTest_QueueEvent");
        queuePassThroughEvent =
            Function<PellixTestQueuePassThroughEventFn>("PellixTest_QueuePassThroughEvent");
        fireReadyToSetEndorsement =
            Function<PellixTestFireReadyToSetEndorsementFn>("PellixTest_FireReadyToSetEndorsement");
        driversCreated = Function<PellixTestDriversCreatedFn>("PellixTest_DriversCreated");
        script->Reset();
        setState(0);
    }

    template <class F> F Function(const char* name) {
        auto function = reinterpret_cast<F>(Symbol(name));
        EXPECT_NE(function, nullptr) << name;
        return function;
    }

    // Whether the driver was called so ("StartUp()", "SetEncodeTextEx(abc)").
    bool Called(const std::string& call) {
        std::vector<std::string> calls = script->Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // Whether any driver operation of that name was called.
    bool CalledAny(const std::string& operation) {
        for (const std::string& call : script->Calls())
            if (call.starts_with(operation + "("))
                return true;
        return false;
    }

    TestDriverScript* script = nullptr;
    PellixTestSetStateFn setState = nullptr;
    PellixTestChangeStateFn changeState = nullptr;
    PellixTestQueueEventFn queueEvent = nullptr;
    PellixTestQueuePassThroughEventFn queuePassThroughEvent = nullptr;
    PellixTestFireReadyToSetEndorsementFn fireReadyToSetEndorsement = nullptr;
    PellixTestDriversCreatedFn driversCreated = nullptr;
};

// Position of the first line at or after `from` that contains `part`; lines.size() when none.
inline size_t FindFrom(const std::vector<std::string>& lines, const std::string& part, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(part) != std::string::npos)
            return i;
    return lines.size();
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return FindFrom(lines, part) < lines.size();
}

} // namespace pellix::test
