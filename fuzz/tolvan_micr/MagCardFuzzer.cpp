// Arbitrary bit streams through the magnetic-stripe decoder and its backward reading.

#include "MagCard.h"
#include "cmn.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (cmnDisableLog(), true);
    (void)quiet;
    SXEngine::MagCard card;
    card.SetBitStream(data, int(size > 1000 ? 1000 : size));
    char result[230];
    for (int capacity : {0, 1, 100, 230})
        card.GetResult(result, capacity);
    for (int region = 0; region < 3; ++region) {
        int check = 0, offset = 0;
        if (card.TestES(region, &check, &offset))
            card.DecodeTrackFromES(region, check, offset);
        if (strlen(card.Track(region)) > 107)
            __builtin_trap();
    }
    // The helpers with arguments of any range, taken from the input's first bytes.
    if (size >= 6) {
        const int region = int(int8_t(data[0])) % 5;
        const int place = int(int8_t(data[1])) * 4 + int(data[2]);
        const int offset = int(int8_t(data[3])) % 24;
        card.IsEmptyTrack(region);
        card.TestSSFirst(region);
        card.DecodeTrackFromSSFirst(region);
        card.DecodeTrackFromSSLast(region, place, offset);
        card.DecodeTrackFromES(region, int(data[4]), int(int8_t(data[5])) * 8);
        int last = 0, bit = 0;
        card.TestSSLast(region, &last, &bit);
        card.DecodeTrack(region);
    }
    return 0;
}
