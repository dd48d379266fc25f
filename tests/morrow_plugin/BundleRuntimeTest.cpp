// Where the bundle's own copy of the common runtime differs from the other copies: its utility log
// takes its settings from the remote-service settings file, and its executors end their loops
// without the "Execute Finished" line. Both are seen from outside the bundle: the files it opens
// while it loads, and the lines its message thread leaves in the system-wide utility ring.

#include "MorrowTestSupport.h"

#include "Logging/StringFormat.h"
#include "Logging/Utility.h"
#include "Thread/IndependentThreadExecutor.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

// Counts the openings of some files from its construction on.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<fs::path>& files) : m_Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        for (const fs::path& file : files)
            m_Watches.push_back(inotify_add_watch(m_Fd, file.c_str(), IN_OPEN));
    }
    ~OpenWatch() { close(m_Fd); }
    bool Ready() const {
        for (int watch : m_Watches)
            if (watch < 0)
                return false;
        return m_Fd >= 0;
    }
    // Openings of each file so far, in the order given.
    std::vector<int> Openings() {
        m_Openings.resize(m_Watches.size(), 0);
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(m_Fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                for (size_t i = 0; i < m_Watches.size(); ++i)
                    m_Openings[i] += event->wd == m_Watches[i] && (event->mask & IN_OPEN);
                at += sizeof(inotify_event) + event->len;
            }
        return m_Openings;
    }

private:
    int m_Fd;
    std::vector<int> m_Watches;
    std::vector<int> m_Openings;
};

// A thread id as log records print it.
std::string ThreadText(pthread_t thread) {
    std::string text = "0x";
    QDR::StringFormat::appendHex(text, static_cast<unsigned long long>(thread), 16, false);
    return text;
}

// An environment variable set for one scope.
struct ScopedVariable {
    ScopedVariable(const char* name, const std::string& value) : name(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() { unsetenv(name); }
    const char* name;
};

class MorrowBundleRuntime : public MorrowBundleTest {};

TEST_F(MorrowBundleRuntime, TheUtilityLogTakesItsSettingsFromTheRemoteServiceFile) {
    const fs::path remote = home() / "remote" / "PellixRemoteLogging.ini", utility = home() / "Default.ini";
    for (const fs::path& file : {remote, utility})
        WriteFile(file, "[Logging]\nNumberOfRecords=2000\nLengthOfRecord=128\n");
    {
        const ScopedVariable remoteVariable("PELLIX_REMOTE_LOGGING_INI", remote.string());
        const ScopedVariable utilityVariable("PELLIX_UTILITY_LOG_INI", utility.string());
        ASSERT_EQ(dlopen(MORROW_BUNDLE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the bundle loads afresh";
        OpenWatch watch({remote, utility});
        ASSERT_TRUE(watch.Ready());
        void* bundle = dlopen(MORROW_BUNDLE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(bundle, nullptr) << dlerror();
        const std::vector<int> opened = watch.Openings();
        dlclose(bundle);
        EXPECT_GE(opened[0], 1) << "the remote-service settings file";
        EXPECT_EQ(opened[1], 0) << "the utility log's settings file of the other copies";
        EXPECT_EQ(QDR::Logging::Utility::GetUtilityLogIniPath(), utility.string()) << "this program's copy";
    }
    // Without the variables both keep their fixed paths.
    EXPECT_EQ(QDR::Logging::Utility::GetUtilityLogIniPath(), "/Quandor/Logging/Default.ini");
    EXPECT_EQ(QDR::Logging::Utility::GetPellixRemoteLoggingIniPath(),
              "/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini");
}

// The bundle's message thread against an executor of this program's copy, each known by the
// "This Thread: [...] Execute Thread: [...]" lines its stop writes on this thread. The ring is
// shared with every process and a thread's id may come again, so each one's records are looked for
// between markers of this test, and a run whose records were overwritten before they were read is
// tried again.
TEST_F(MorrowBundleRuntime, TheMessageThreadEndsItsLoopWithoutTheFinishedLine) {
    const std::string stopper = "This Thread: [" + ThreadText(pthread_self()) + "] Execute Thread: [";
    bool read = false;
    for (int attempt = 0; attempt < 5 && !read; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string begin = UniqueName("runtime-begin-"), middle = UniqueName("runtime-middle-"),
                          end = UniqueName("runtime-end-");
        QDR::Logging::UtilityLogger& log = QDR::Logging::Utility::GetUtilityLogger();
        log.Log(begin);
        {
            QDR::Thread::IndependentThreadExecutor executor;
            ASSERT_TRUE(executor.Start());
            executor.QueueAndWait([] {});
            ASSERT_TRUE(executor.Stop());
        }
        log.Log(middle);
        Ready({});
        ASSERT_FALSE(HasFatalFailure());
        Finish();
        log.Log(end);

        RingReader ring("UMemVw", RingReader::Kind::Utility);
        ASSERT_TRUE(ring.IsOpen());
        const std::vector<std::string> lines = ring.Lines();
        auto at = [&](const std::string& marker) {
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].find(marker) != std::string::npos)
                    return i;
            return lines.size();
        };
        // Of the workers this thread stopped between two markers: their loops' ends, and how many
        // of them wrote the line.
        struct Ends {
            size_t loops = 0, finished = 0;
        };
        auto ends = [&](size_t from, size_t to) {
            std::set<std::string> workers;
            for (size_t i = from; i < to; ++i)
                if (const size_t p = lines[i].find(stopper); p != std::string::npos) {
                    const std::string worker = lines[i].substr(p + stopper.size(), 18);
                    if (worker != ThreadText(0))
                        workers.insert(worker + " "); // as the records' thread column
                }
            Ends e;
            for (size_t i = from; i < to; ++i)
                for (const std::string& worker : workers)
                    if (lines[i].find(worker) != std::string::npos) {
                        e.loops += lines[i].find("<- QDR::Thread::IndependentThreadExecutor::Execute()") !=
                                   std::string::npos;
                        e.finished += lines[i].find("Execute Finished") != std::string::npos;
                    }
            return e;
        };
        const size_t b = at(begin), m = at(middle), e = at(end);
        const Ends own = ends(b, m), bundle = ends(m, e);
        read = b < m && m < e && e < lines.size() && own.loops == 1 && bundle.loops >= 1;
        if (read) {
            EXPECT_EQ(own.finished, 1u) << "the other copies end their loop with it";
            EXPECT_EQ(bundle.finished, 0u);
        }
        m_Finished = false;
        m_Host.ClearCalls();
        m_Core.Detach();
        fs::remove_all(Program());
    }
    EXPECT_TRUE(read) << "the workers' records could not be read back";
}

} // namespace
} // namespace pellix::test::morrow
