// A device failure while the transport waits to feed, through a copy of libPellix.so: the
// exception ends all the same and the application can feed again. The failure is placed through
// the front library double's control functions.

#include "CoreFeed.h"

#include <dlfcn.h>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

class TolvanIdleFailure : public CoreFeed {};

TEST_F(TolvanIdleFailure, AnExceptionOutsideFeedingEndsAndFeedingStartsAfterwards) {
    ASSERT_NO_FATAL_FAILURE(Install(CoreScryonX, FeedStep(StandInFeedStepWhole, 0, 0, ":1:")));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed({}, {}));
    StandInControl control;
    ASSERT_TRUE(
        control.Attach(InstallLib() / "Scanner_Plug-ins/Tolvan-ScryonAPI/drivers/libScryonAPI.so", true));
    const size_t ready = Count(EvReadyToFeed);
    control.Inject(WMPAR_SORTER_EXCEPTION, 296); // a full pocket, no document
    ASSERT_TRUE(WaitForCount(EvExceptionComplete, 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 4, 20s)) << "state " << State();
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_TRUE(WaitForCount(EvReadyToFeed, ready + 1)) << "the ReadyToFeed event may follow the state";
    EXPECT_EQ(Count(EvFeedingStopped), 0u) << "nothing was feeding";

    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].micr, "d1d");
    control.Detach();
}

} // namespace
} // namespace pellix::test::tolvan
