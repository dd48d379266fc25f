// Feeds arbitrary pass-through documents to the Morrow plug-in's reading of them and to its
// answer. The answer carries the result given wherever the request's own written form reads
// back as written (a style sheet or declaration left without attributes does not); a pocket
// warning stands only for a FlushTrack call whose first argument is not "1".

#include "MorrowTexts.h"
#include "Util/XmlFileInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    const morrow::PassThroughCall call = morrow::ParsePassThrough(xml);
    if (call.pocketOutOfRange && (!call.flushTrack || call.pocket == "1"))
        std::abort();
    if (!call.flushTrack && !call.pocket.empty())
        std::abort();
    XmlFileInfo request;
    request.Read(xml);
    std::string once;
    request.Write(once);
    XmlFileInfo reread;
    reread.Read(once);
    std::string twice;
    reread.Write(twice);
    const std::string answer = morrow::PassThroughAnswer(xml, "MSD_OK");
    XmlFileInfo document;
    document.Read(answer);
    if (once == twice && document.GetValue("/PassThroughReturn/Return", true) != "MSD_OK" && document.PathExists("/PassThroughReturn"))
        std::abort();
    return 0;
}
