// The utility log is used by load-time initialisers of the libraries (thread executors start
// there); it must work before any other static object of the program is constructed.

#include "Logging/Utility.h"
#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

namespace {

// Plain data only: C++ objects of this file may not be constructed yet when the initialiser runs.
bool g_LoggedAtLoad = false;
char g_Marker[64];

__attribute__((constructor(101))) void LogAtLoad() {
    std::snprintf(g_Marker, sizeof g_Marker, "logged at load by %d", int(getpid()));
    g_LoggedAtLoad = QDR::Logging::Utility::GetUtilityLogger().Log(QDR::StringFormat::str_obj(g_Marker));
}

} // namespace

TEST(UtilityLogAtLoad, WorksFromALoadTimeInitialiser) {
    EXPECT_TRUE(g_LoggedAtLoad);
    pellix::test::RingReader reader("UMemVw", pellix::test::RingReader::Kind::Utility);
    EXPECT_TRUE(reader.HasLine(g_Marker));
}
