#include "Decoder.h"
#include "Failure.h"
#include "MrlShared/Reg.h"

#include <cstdio>

const double MrlMicrVersionNumber = 1.0;
const unsigned char MrlMicrVersionString[] = "@(#)PROGRAM:MrlMicr  PROJECT:MrlMicr-1\n";

namespace {
// At load: the trace goes on when its file exists in the temporary folder, and the module handle is
// kept for the default dictionary's search.
__attribute__((constructor)) void StartModule() {
    char folder[1024] = "";
    if (GetTempPath(sizeof folder, folder) != 0) {
        char path[1100];
        std::snprintf(path, sizeof path, "%sMrlMicr.html", folder);
        if (PathFileExists(path))
            micr::Trace().EnableTrace("MrlMicr.html", CMrlHtmlTraceBase::kMaxTraceSize);
    }
    CMrlRegUtil::SetModuleHandle(GetModuleHandle("MrlMicr"));
}

// At unload: the trace goes with the module that made it.
__attribute__((destructor)) void EndModule() {
    micr::CMrlHtmlTrace::DeleteInstance();
}
} // namespace

CMrlMicr* CreateMrlMicrInstance(unsigned id) {
    try {
        if (id == 3) {
            micr::Trace().TraceLog("Create CMrlMicrDecoder_DrovanCompatible");
            return new CMrlMicrDecoder_DrovanCompatible;
        }
        if (id == 1) {
            micr::Trace().TraceLog("Create CMrlMicrDecoder_MarskCompatible");
            return new CMrlMicrDecoder_MarskCompatible;
        }
        micr::Trace().TraceLog("Create CMrlMicrDecoder");
        return new CMrlMicrDecoder;
    } catch (...) {
        return nullptr;
    }
}

CMrlMicr* CreateMicrDecoderEx(unsigned id) {
    micr::Trace().TraceLog("CreateMicrDecoderEx called, dwId : %d", static_cast<int>(id));
    return CreateMrlMicrInstance(id);
}

CMrlMicr* CreateMicrDecoder() {
    micr::Trace().TraceLog("CreateMicrDecoder is not supported");
    return nullptr;
}

void ReleaseMicrDecoder(CMrlMicr* decoder) {
    micr::Trace().TraceLog("ReleaseMicrDecoder called");
    if (decoder != nullptr)
        decoder->DeleteInstance();
}

long DecodeMicr(CMrlMicr* decoder, tagMICRDECODE* input) {
    micr::Trace().TraceLog("DecodeMicr called");
    return decoder == nullptr ? 1 : decoder->Decode(input);
}

long GetMicrResult(CMrlMicr* decoder, tagMICRRESULT* result) {
    micr::Trace().TraceLog("GetMicrResult called");
    if (decoder == nullptr)
        return 0;
    const long code = static_cast<CMrlMicrDecoder*>(decoder)->GetResult(result);
    if (code == 0)
        return 1;
    micr::Trace().TraceLog("GetMicrResult Error!!! returns %08x", static_cast<unsigned>(code));
    return 0;
}

long SetDictionaryA(CMrlMicr* decoder, const char* path) {
    micr::Trace().TraceLog("SetDictionaryA called");
    return decoder == nullptr ? 1 : decoder->SetDictionaryPathA(path);
}

long SetDictionaryW(CMrlMicr* decoder, const wchar_t* path) {
    micr::Trace().TraceLog("SetDictionaryW called");
    return decoder == nullptr ? 1 : decoder->SetDictionaryPathW(path);
}
