#include "Failure.h"
#include "MrlMocrDecoder.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlShared/Reg.h"
#include "MrlWin/MrlWin.h"

#include <cstdio>

const double MrlMocrVersionNumber = 1.0;
const unsigned char MrlMocrVersionString[] = "@(#)PROGRAM:MrlMocr  PROJECT:MrlMocr-1\n";

namespace {
// At load: the trace goes on when its file exists in the temporary folder, and the module handle is
// kept for every file looked for beside the library.
__attribute__((constructor)) void StartModule() {
    char folder[1024] = "";
    if (GetTempPath(sizeof folder, folder) != 0) {
        char path[1100];
        std::snprintf(path, sizeof path, "%sMrlMocr.html", folder);
        if (PathFileExists(path))
            mocr::Trace().EnableTrace("MrlMocr.html", CMrlHtmlTraceBase::kMaxTraceSize);
    }
    CMrlRegUtil::SetModuleHandle(GetModuleHandle("MrlMocr"));
}

// At unload: the trace goes with the module that made it.
__attribute__((destructor)) void EndModule() {
    mocr::CMrlHtmlTrace::DeleteInstance();
}
} // namespace

CMrlMocr* CreateMrlMocrInstance() {
    try {
        mocr::Trace().TraceLog("MrlMocrAPI CreateMrlMocrInstance called");
        return new CMrlMocrDecoder;
    } catch (...) {
        return nullptr;
    }
}

CMrlMocr* CreateMrlMocrInstanceEx(unsigned id) {
    try {
        mocr::Trace().TraceLog("MRLMOCR_API CreateMrlMocrInstanceEx(%d) called", static_cast<int>(id));
        switch (id) {
        case MRLMOCR_CREATE_DEFAULT:
            mocr::Trace().TraceLog("MRLMOCR_CREATE_DEFAULT");
            return new CMrlMocrDecoder;
        case MRLMOCR_CREATE_TORVEL_COMPATIBLE:
            mocr::Trace().TraceLog("MRLMOCR_CREATE_TORVEL_COMPATIBLE");
            return new CMrlMocrDecodeer_Torvel;
        case MRLMOCR_CREATE_QUILLAN_COMPATIBLE:
            mocr::Trace().TraceLog("MRLMOCR_CREATE_QUILLAN_COMPATIBLE");
            return new CMrlMocrDecoder_Quillan;
        default:
            mocr::Trace().TraceLog("unknown Id!");
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}
