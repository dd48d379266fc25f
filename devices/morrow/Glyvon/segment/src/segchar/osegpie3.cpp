// Connected-component pieces are not part of this library yet: the line is refused as if the
// work memory had run out, so the caller stops the block instead of reading wrong pieces.
#include "SegNodeAccess.h"

namespace glyvon {

int cutConnectedComponents(LineInfo*, BlockInfo*) { return 253; }

}  // namespace glyvon
