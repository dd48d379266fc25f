#pragma once
// The KELD entry of the real libBRMAPI.so over the simulated scanner: every test starts from the
// library's default ini name and ends with the library's exit and every connection closed.

#include "SimFixture.h"

#include <fstream>
#include <string>

namespace brmtest {

class KeldLibraryTest : public SimLibraryTest {
protected:
    using SimLibraryTest::SimLibraryTest;
    void SetUp() override {
        SimLibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        BeforeFirstLine();
        SetString(135, "keldscan.ini");
    }
    // What a test prepares before the library's first call.
    virtual void BeforeFirstLine() {}
    void TearDown() override {
        if (lib_ != nullptr)
            Fn<int (*)()>("KELDExit")();
        CloseConnections();
        SimLibraryTest::TearDown();
    }
    int Init() { return Fn<int (*)()>("KELDInit")(); }
    int Exit() { return Fn<int (*)()>("KELDExit")(); }
    void SetString(int number, const char* text) {
        Fn<int (*)(int, char*)>("KELDSetParamString")(number, const_cast<char*>(text));
    }
    static void WriteIni(const std::string& text) { std::ofstream("keldscan.ini") << text; }
};

} // namespace brmtest
