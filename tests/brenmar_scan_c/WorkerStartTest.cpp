// Image workers that cannot start: every thread creation of the process fails while the default
// thread stack is larger than the address space, so each worker's job runs on the calling thread
// with an "ERROR: ..." trace, its file is still written and nothing is left to join.
#include "ImageWorkers.h"
#include "OneCallScan.h"
#include "ScanTestSupport.h"

#include <pthread.h>

#include <algorithm>
#include <filesystem>

namespace brenmar::scantest {
namespace {

// Makes pthread_create fail for threads made with the default attributes while it lives.
class NoThreads {
public:
    NoThreads() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 46);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~NoThreads() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;

private:
    pthread_attr_t saved_;
};

bool ThreadsFail() {
    pthread_t t;
    if (pthread_create(&t, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0)
        return true;
    pthread_join(t, nullptr);
    return false;
}

class WorkerStartTest : public ScanTest {};

TEST_F(WorkerStartTest, AWorkerThatCannotStartRunsItsJobOnTheCallingThread) {
    brm::KELDSetParam(150, 200); // grey files at 200 dpi
    const std::string text = DigitLine(5);
    Bytes front = GreyLine(text), rear = GreyLine("");
    char prefix[] = "/tmp/brm-worker-start-XXXXXX";
    ASSERT_NE(mkdtemp(prefix), nullptr);
    const std::string folder = prefix;
    const std::string names[3] = {folder + "/f.jpg", folder + "/r.jpg", folder + "/r.tif"};
    char line[256] = {};
    int quality = 0, contrast = 0, status[32] = {};
    int result = 0;
    {
        NoThreads none;
        ASSERT_TRUE(ThreadsFail()) << "thread creation still works here";
        result = brm::BRMNoScan(const_cast<char*>(""), const_cast<char*>(names[2].c_str()),
                                const_cast<char*>(names[0].c_str()), const_cast<char*>(names[1].c_str()), line,
                                &quality, &contrast, status, Head(front), Head(rear), text.c_str());
    }
    EXPECT_FALSE(ThreadsFail());
    EXPECT_EQ(result, 0);
    for (const std::string& name : names) {
        std::error_code error;
        EXPECT_GT(std::filesystem::file_size(name, error), 100u) << name;
    }
    EXPECT_EQ(brm::iFrontJPEGThreadCreate + brm::iBackJPEGThreadCreate + brm::iBackTIFFThreadCreate, 0);
    std::lock_guard<std::mutex> lock(gTraceMutex);
    const auto traced = [](const char* text) {
        return std::count_if(gTraces.begin(), gTraces.end(),
                             [&](const std::string& t) { return t.find(text) != std::string::npos; });
    };
    EXPECT_EQ(traced("ERROR: cannot start an image worker; its image is written on the calling thread"), 2);
    EXPECT_EQ(traced("ERROR: cannot start the rear bitonal worker; its image is written on the calling thread"), 1);
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace brenmar::scantest
