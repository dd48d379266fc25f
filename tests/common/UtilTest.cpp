#include "Util/BoundedWrite.h"
#include "Util/ByteBuffer.h"
#include "Util/VersionInfo.h"
#include "Util/stdString.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace QDR::Util;

namespace {
std::string Formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text = stdString::typeUnsafe::FormatV(format, arguments);
    va_end(arguments);
    return text;
}
} // namespace

TEST(ByteBuffer, OwnsItsBytesAndHasNoAddressWhenEmpty) {
    ByteBuffer empty;
    EXPECT_EQ(empty.GetSize(), 0u);
    EXPECT_EQ(empty.GetAddress(), nullptr);
    empty.Reserve(64);
    EXPECT_EQ(empty.GetAddress(), nullptr);
    empty.Append(reinterpret_cast<const uint8_t*>("x"), 0);
    EXPECT_EQ(empty.GetAddress(), nullptr);

    const uint8_t bytes[] = {1, 2, 3};
    ByteBuffer buffer(bytes, 3);
    buffer.Append(bytes, 2);
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 1, 2}));
    buffer.Append(buffer.GetAddress(), buffer.GetSize()); // its own bytes
    EXPECT_EQ(buffer, (ByteBuffer{1, 2, 3, 1, 2, 1, 2, 3, 1, 2}));
    buffer.Assign(buffer.GetAddress() + 1, 2);
    EXPECT_EQ(buffer, (ByteBuffer{2, 3}));
    buffer.Resize(4);
    EXPECT_EQ(buffer, (ByteBuffer{2, 3, 0, 0}));
    ByteBuffer copy = buffer;
    copy.GetAddress()[0] = 9;
    EXPECT_EQ(buffer.GetAddress()[0], 2);
    buffer.Resize(0);
    EXPECT_EQ(buffer.GetAddress(), nullptr);
    buffer.Assign(bytes, 0);
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST(StdString, SplitsReplacesTrimsAndCompares) {
    using V = std::vector<std::string>;
    EXPECT_EQ(stdString::split("a.b.c", '.'), (V{"a", "b", "c"}));
    EXPECT_EQ(stdString::split("", '.'), V{});
    EXPECT_EQ(stdString::split("a..b", '.'), (V{"a", "", "b"}));
    EXPECT_EQ(stdString::split("a.b.", '.'), (V{"a", "b"}));
    EXPECT_EQ(stdString::split(".a", '.'), (V{"", "a"}));

    const struct {
        const char *text, *from, *to, *result;
        unsigned count;
    } replacements[] = {
        {"aaaa", "aa", "a", "aa", 2}, {"abc", "", "x", "abc", 0}, {"abab", "ab", "abab", "abababab", 2},
        {"x", "y", "z", "x", 0},      {"a.b.c", ".", "::", "a::b::c", 2},
    };
    for (const auto& r : replacements) {
        std::string text = r.text;
        EXPECT_EQ(stdString::replace(text, r.from, r.to), r.count) << r.text;
        EXPECT_EQ(text, r.result) << r.text;
    }
    // Millions of replacements in one text take one pass, whether the text grows or shrinks.
    std::string many(3000000, '<');
    EXPECT_EQ(stdString::replace(many, "<", "&lt;"), 3000000u);
    EXPECT_TRUE(many.size() == 12000000u && many.compare(many.size() - 8, 8, "&lt;&lt;") == 0);
    EXPECT_EQ(stdString::replace(many, "&lt;", "<"), 3000000u);
    EXPECT_TRUE(many == std::string(3000000, '<'));

    const struct {
        const char *text, *characters, *result;
    } trims[] = {{"  /a b/ ", " /", "a b"}, {"\"\" ", " \"", ""}, {"abc", " ", "abc"}, {"", " ", ""}};
    for (const auto& t : trims) {
        std::string text = t.text;
        EXPECT_EQ(stdString::trim(text, t.characters), t.result);
        EXPECT_EQ(text, t.result);
    }

    EXPECT_TRUE(stdString::equalToNoCase("MixedCase", "mIXEDcASE"));
    EXPECT_FALSE(stdString::equalToNoCase("abc", "abcd"));
    EXPECT_FALSE(stdString::equalToNoCase("abc", "abd"));
    EXPECT_EQ(stdString::charToString(nullptr), "");
    EXPECT_EQ(stdString::charToString("x"), "x");
}

TEST(StdString, FormatsPrintfStyleTextsOfAnyLength) {
    EXPECT_EQ(Formatted("%d-%s", 7, "x"), "7-x");
    for (size_t length : {0u, 1u, 255u, 256u, 257u, 5000u}) {
        std::string text(length, 'q');
        EXPECT_EQ(Formatted("%s", text.c_str()), text) << length;
    }
    EXPECT_EQ(stdString::typeUnsafe::Format("%05.1f|%x", 3.14159, 255u), "003.1|ff");
}

TEST(VersionInfo, ParsesComparesAndPrintsFourPartVersions) {
    const struct {
        const char *text, *printed;
    } parses[] = {
        {"9.1.1", "9.1.1.0"}, {"-3.2", "0.2.0.0"},   {"1.2.3.4.5", "1.2.3.4"}, {"", "0.0.0.0"},
        {"x.7", "0.7.0.0"},   {" 4a.5", "4.5.0.0"}, {"4.9.1.1", "4.9.1.1"},
    };
    for (const auto& p : parses)
        EXPECT_EQ(VersionInfo(p.text).GetVersionAsString(), p.printed) << p.text;

    EXPECT_EQ(VersionInfo("9.1.1"), VersionInfo(9, 1, 1, 0));
    EXPECT_GT(VersionInfo("10.0.0.0"), VersionInfo("9.9.9.9"));
    EXPECT_LT(VersionInfo("1.2.3.4"), VersionInfo("1.2.4"));
    EXPECT_LE(VersionInfo("1.2"), VersionInfo("1.2.0.0"));
    EXPECT_GE(VersionInfo("1.2"), VersionInfo("1.1.9"));
    EXPECT_EQ(VersionInfo("1.2").Compare(VersionInfo("1.3")), -1);
    EXPECT_EQ(VersionInfo("1.3").Compare(VersionInfo("1.2")), 1);
    EXPECT_EQ(VersionInfo("1.3").Compare(VersionInfo("1.3")), 0);

    VersionInfo v;
    v = std::string("5.6.7.8");
    EXPECT_EQ(v.at(0), 5);
    EXPECT_EQ(v.at(3), 8);
    EXPECT_EQ(v.at(4), 0);
    EXPECT_EQ(v.size(), 4u);
    std::ostringstream out;
    out << v;
    EXPECT_EQ(out.str(), "5.6.7.8");
}

namespace {

// Two ends of a channel whose reader takes nothing: the writer's end, and the other end, kept
// open so that the writer has a reader. The channel is a pipe, a socket pair or a terminal (a
// pseudo-terminal's slave in raw mode, its master never read).
struct Channel {
    int writer = -1;
    int other = -1;
    ~Channel() {
        for (int fd : {writer, other})
            if (fd >= 0)
                ::close(fd);
    }
};

bool OpenChannel(const std::string& kind, Channel& channel) {
    int fds[2];
    if (kind == "pipe") {
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        channel.other = fds[0];
        channel.writer = fds[1];
        return true;
    }
    if (kind == "socket") {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        channel.other = fds[0];
        channel.writer = fds[1];
        return true;
    }
    channel.other = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (channel.other < 0 || ::grantpt(channel.other) != 0 || ::unlockpt(channel.other) != 0)
        return false;
    const char* name = ::ptsname(channel.other);
    channel.writer = name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    termios mode{};
    if (channel.writer < 0 || ::tcgetattr(channel.writer, &mode) != 0)
        return false;
    ::cfmakeraw(&mode);
    return ::tcsetattr(channel.writer, TCSANOW, &mode) == 0;
}

} // namespace

// Whatever is not a regular file may never take the bytes: a pipe, a socket or a terminal whose
// reader takes nothing fails the write once nothing was taken for the bound, and the descriptor
// keeps its blocking mode. A regular file is written whole.
TEST(BoundedWrite, AChannelWhoseReaderTakesNothingFailsTheWriteWithinTheBound) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<unsigned char> bytes(300000, 0x5A);
    for (const std::string kind : {"pipe", "socket", "terminal"}) {
        SCOPED_TRACE(kind);
        Channel channel;
        ASSERT_TRUE(OpenChannel(kind, channel));
        auto write = std::async(std::launch::async, [&] {
            return QDR::WriteAllBounded(channel.writer, bytes.data(), bytes.size(), std::chrono::milliseconds(200));
        });
        if (write.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Frees the write: the other end is read until the write has ended.
            ADD_FAILURE() << "the write waited on the " << kind;
            ::fcntl(channel.other, F_SETFL, ::fcntl(channel.other, F_GETFL) | O_NONBLOCK);
            char sink[65536];
            while (write.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                [[maybe_unused]] const ssize_t n = ::read(channel.other, sink, sizeof sink);
        }
        EXPECT_FALSE(write.get());
        EXPECT_EQ(::fcntl(channel.writer, F_GETFL) & O_NONBLOCK, 0);
    }

    pellix::test::TempHome home;
    const int file = ::open((home.path() / "image").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    EXPECT_TRUE(QDR::WriteAllBounded(file, bytes.data(), bytes.size(), std::chrono::milliseconds(200)));
    EXPECT_EQ(::lseek(file, 0, SEEK_END), static_cast<off_t>(bytes.size()));
    ::close(file);
}

// A reader that has gone (the other end closed) fails the write, and the process goes on: the
// broken pipe is no signal that ends it.
TEST(BoundedWrite, AChannelWhoseReaderHasGoneFailsTheWriteWithoutEndingTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<unsigned char> bytes(300000, 0x5A);
    for (const std::string kind : {"pipe", "socket", "terminal"}) {
        SCOPED_TRACE(kind);
        EXPECT_EXIT(
            {
                ::signal(SIGPIPE, SIG_DFL);
                Channel channel;
                if (!OpenChannel(kind, channel))
                    std::_Exit(2);
                ::close(channel.other);
                channel.other = -1;
                const bool written = QDR::WriteAllBounded(channel.writer, bytes.data(), bytes.size(),
                                                          std::chrono::milliseconds(200));
                // No broken-pipe signal is left pending for the thread either.
                sigset_t pending;
                sigemptyset(&pending);
                ::sigpending(&pending);
                std::_Exit(written ? 3 : sigismember(&pending, SIGPIPE) ? 4 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(VersionInfo, APartBeyondTheRangeOfAnIntReadsAsTheLargestPartAndANegativeOneAsZero) {
    const struct {
        const char *text, *printed;
    } parses[] = {
        {"2147483647", "2147483647.0.0.0"},
        {"2147483648", "2147483647.0.0.0"},
        {"1.4294967297", "1.2147483647.0.0"},
        {"1.99999999999999999999999.3", "1.2147483647.3.0"},
        {"-2147483648.1", "0.1.0.0"},
        {"-2147483649.1", "0.1.0.0"},
        {"-99999999999999999999999.1", "0.1.0.0"},
    };
    for (const auto& p : parses)
        EXPECT_EQ(VersionInfo(p.text).GetVersionAsString(), p.printed) << p.text;
    // An oversized part never wraps round below a real version.
    EXPECT_GT(VersionInfo("2.4.4294967299"), VersionInfo("2.4.3"));
}
