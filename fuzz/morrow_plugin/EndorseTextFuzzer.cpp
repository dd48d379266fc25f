// Feeds arbitrary endorsement documents to the Morrow plug-in's reading of them. The first byte
// picks the edge the options chose. The edge is one of the two, the position within that edge's
// limit, and the counter form's text holds exactly one counter token.

#include "MorrowTexts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const long chosen = data[0] & 1;
    const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
    const morrow::Endorsement endorsement = morrow::ComposeEndorsement(xml, chosen);
    if (endorsement.edge != 0 && endorsement.edge != 1)
        std::abort();
    if (endorsement.position < 0 || endorsement.position > (endorsement.edge == 1 ? 80 : 230))
        std::abort();
    if (!endorsement.hasPosition && (endorsement.edge != 0 || endorsement.position != 0))
        std::abort();
    if (endorsement.batch && endorsement.text.find("<C") == std::string::npos)
        std::abort();
    if (!endorsement.batch && (!endorsement.currentNumber.empty() || !endorsement.increment.empty()))
        std::abort();
    if (endorsement.text.size() > xml.size() + 32)
        std::abort();
    return 0;
}
