// The tag editor's exports when memory runs out: every allocation of an operation failing in turn
// gives the operation's "no memory" answer and an "ERROR: " trace, leaves no file behind and the
// stored file as it was (the sanitizer tree's leak check sees the rest).
#include "FailingAllocator.h"
#include "TiffTestSupport.h"

#include "TagEditor.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace brenmar::tifftest {
namespace {

using failalloc::Armed;

class TagEditorAllocTest : public TiffTest {
protected:
    ~TagEditorAllocTest() override {
        std::lock_guard<std::recursive_mutex> lock(brm::tiff::EditorLock());
        brm::tiff::ReleaseTagList();
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(m_folder.path()))
            if (e.path().filename() != "OutputDebugString.log")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(TagEditorAllocTest, EveryOperationAnswersItsNoMemoryCode) {
    const std::string in = Path("in.tif");
    Bitonal s;
    s.software = "Brenmar BRMAPI [0000]";
    ASSERT_TRUE(WriteBitonalTiff(in, test::Make(test::Content::Text, 300, 64), s));
    const Bytes original = ReadFile(in);
    const std::string out = Path("out.tif"), switched = Path("switched.tif");
    struct Operation {
        const char* name;
        int noMemory;
        std::function<void()> prepare; // runs before the allocations are counted
        std::function<int()> run;
    };
    const Operation operations[] = {
        {"VW_GetTiffTagData", 2, [] {},
         [&] {
             uint8_t buffer[64];
             return VW_GetTiffTagData(in.c_str(), 1, 305, buffer, sizeof buffer);
         }},
        {"VW_GetTiffTagList", 2, [] {},
         [&] {
             int count = 0;
             uint16_t tags[64];
             return VW_GetTiffTagList(in.c_str(), 1, &count, tags, sizeof tags);
         }},
        {"VW_SetTiffStart", 2, [] {}, [&] { return VW_SetTiffStart(in.c_str(), 1); }},
        {"VW_SetTiffEnd", 5, [&] { ASSERT_EQ(VW_SetTiffStart(in.c_str(), 1), 0); },
         [&] { return VW_SetTiffEnd(out.c_str()); }},
        {"VW_SetTiffEndMotorola", 5, [&] { ASSERT_EQ(VW_SetTiffStart(in.c_str(), 1), 0); },
         [&] { return VW_SetTiffEndMotorola(out.c_str()); }},
        {"VW_SwitchTiffFormat", 2, [&] { WriteFile(switched, original); },
         [&] { return VW_SwitchTiffFormat(switched.c_str()); }},
        {"GetOldTiffHeaderInformation", 2, [] {},
         [&] {
             const int fd = ::open(in.c_str(), O_RDONLY);
             DecompressionRecord r{};
             const int result = GetOldTiffHeaderInformation(fd, 1, &r);
             ::close(fd);
             return result;
         }},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        int failures = 0;
        for (long n = 0;; ++n) {
            std::filesystem::remove(out);
            const size_t logged = ReadFile("OutputDebugString.log").size();
            op.prepare();
            const std::vector<std::string> before = Files();
            int result;
            bool fired;
            {
                Armed armed(n);
                result = op.run();
                fired = armed.fired();
            }
            if (!fired) {
                EXPECT_EQ(result, 0);
                break;
            }
            ++failures;
            EXPECT_EQ(result, op.noMemory) << "allocation " << n;
            EXPECT_EQ(Files(), before) << "allocation " << n;
            EXPECT_TRUE(ReadFile(in) == original);
            if (std::string(op.name) == "VW_SwitchTiffFormat") {
                EXPECT_TRUE(ReadFile(switched) == original) << "allocation " << n;
            }
            const Bytes log = ReadFile("OutputDebugString.log");
            const std::string trace(log.begin() + static_cast<ptrdiff_t>(std::min(logged, log.size())), log.end());
            const std::string text = std::string("ERROR: ") + op.name + " failed: out of memory";
            EXPECT_NE(trace.find(text), std::string::npos) << "allocation " << n << ": " << trace;
            brm::tiff::ReleaseTagList();
        }
        EXPECT_GT(failures, 0);
    }
}

} // namespace
} // namespace brenmar::tifftest
