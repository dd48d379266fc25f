// The core's folder holds a library file that cannot be loaded (and its "IQA" folder a good one):
// the copy beside the core is the one taken, so the binding fails with the loader's text.

#include "IqaTestSupport.h"

using pellix::test::IqaBindingFixture;

using IqaBrokenFallback = IqaBindingFixture;

TEST_F(IqaBrokenFallback, AnUnloadableCopyBesideTheCoreFailsWithTheLoadersText) {
    EXPECT_FALSE(iqa().Initialize(Folder("empty").string()));
    EXPECT_FALSE(iqa().ApiLoaded());
    EXPECT_EQ(CountLines("ERROR: IQADllClass::Initialize LoadLibrary("), 1u) << LogText();
    EXPECT_TRUE(HasLine("/libQuandorIQA.so) Failed.  GetLastError returned ")) << LogText();
    EXPECT_TRUE(HasLine(".  Dll could not be loaded.")) << LogText();
    EXPECT_FALSE(HasLine("Could not locate"));
    EXPECT_EQ(iqa().GetVersion(), "");
}
