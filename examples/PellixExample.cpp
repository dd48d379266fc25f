// pellix-example [ring-name]
// Opens a shared-memory log ring (default "PellixExample"), logs a small feeding run with nested
// call logging, and prints every record the ring holds, oldest first. The ring stays after the
// program ends, as every ring of the system does, so another run or a log viewer can read it.

#include "Logging/QdrLogger.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

using QDR::Logging::CoreLogger;
using QDR::Logging::CoreSharedLogger;

static std::string ReadCodeLine(CoreLogger& log, int item) {
    QDR_CALL_LOGGER_WITH_RETURN(call, log, item);
    std::string codeLine = "<t01234567" + std::to_string(item) + "<o 9876543210";
    log.Log("Micr = ", codeLine);
    return call.Return(codeLine);
}

static bool FeedItem(CoreLogger& log, int item, int pocket) {
    QDR_CALL_LOGGER_WITH_RETURN(call, log, item, pocket);
    ReadCodeLine(log, item);
    log.Log("Item ", item, " goes to pocket ", pocket);
    return call.Return(true);
}

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "PellixExample";
    CoreSharedLogger shared(name.c_str(), 1000, 256);
    if (!shared.m_MemoryLogger.IsAttached()) {
        std::fprintf(stderr, "pellix-example: cannot open the log ring \"%s\"\n", name.c_str());
        return 1;
    }
    CoreLogger log(&shared);
    log.Log("pellix-example started, process ", int(getpid()), ", ring ", shared.GetRingSegmentName());
    {
        QDR_CALL_LOGGER(call, log, 3);
        for (int item = 1; item <= 3; ++item)
            FeedItem(log, item, item % 2 + 1);
    }
    shared.m_MemoryLogger.OutputLoggingToStream(std::cout);
    return std::cout.good() ? 0 : 1;
}
