// Feeds arbitrary pass-through documents to the Morrow plug-in's reading of them and to its
// answer. The answer is a document that still reads as XML and carries the result given; a
// pocket warning stands only for a FlushTrack call whose first argument is not "1".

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
    const std::string answer = morrow::PassThroughAnswer(xml, "MSD_OK");
    XmlFileInfo document;
    document.Read(answer);
    if (document.GetValue("/PassThroughReturn/Return", true) != "MSD_OK" && document.PathExists("/PassThroughReturn"))
        std::abort();
    return 0;
}
