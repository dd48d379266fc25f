#include "Logging/QdrLogger.h"
#include "LocalRing.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <set>
#include <thread>

using namespace QDR::Logging;
using namespace QDR::StringFormat;

namespace demo {
enum class Color { Red = 0, Green = 1 };
std::string PellixLogName(Color c) {
    switch (c) {
    case Color::Red:
        return "Red";
    case Color::Green:
        return "Green";
    }
    return "Unknown value : " + std::to_string(int(c));
}
enum Plain { PlainValue = 12 };
enum class Faulty { Boom };
std::string PellixLogName(Faulty) { throw std::runtime_error("no name"); }
} // namespace demo

namespace {

// A ring in shared memory with a writer over it; every test removes its segments.
struct TestLog {
    explicit TestLog(uint32_t records = 1000) : shared(name.c_str(), records, 256) {}

    pellix::test::ScopedRingName name{"PxTestLog"};
    CoreSharedLogger shared;
    CoreLogger log{&shared};

    // Printed texts, each with the blanks of its indent but without date, time, number and thread.
    std::vector<std::string> Texts() {
        std::ostringstream out;
        shared.m_MemoryLogger.OutputLoggingToStream(out);
        std::vector<std::string> texts;
        for (const auto& line : pellix::test::SplitLines(out.str()))
            texts.push_back(line.substr(54));
        return texts;
    }
};

template <typename... Args> std::string Formatted(const Args&... args) { return format(args...); }

} // namespace

struct Widget {
    long Count(const char*, bool);
    char* Name();
    TestLog* t;
};

long Widget::Count(const char*, bool) {
    QDR_CALL_LOGGER_WITH_RETURN(call, t->log, 5);
    return call.Return(42L);
}

char* Widget::Name() {
    QDR_CALL_LOGGER(call, t->log);
    static char name[] = "widget";
    return call.Return(name);
}

TEST(StringFormat, FormatsEachArgumentTypeAsTheTableSays) {
    const char padded[8] = {'a', 'b', '\0', 'c', '\0', '\0', '\0', '\0'};
    void (*function)() = reinterpret_cast<void (*)()>(0xABCDEFull);
    const char* nullText = nullptr;
    const struct {
        std::string text, expected;
    } cases[] = {
        {Formatted("Count: ", 3, " of ", 4), "Count: 3 of 4"},
        {Formatted(reinterpret_cast<int*>(0x1000)), "0x0000000000001000"},
        {Formatted(reinterpret_cast<const void*>(0xdeadbeefcafeull)), "0x0000DEADBEEFCAFE"},
        {Formatted(ptr_obj(reinterpret_cast<void*>(0xab))), "0x00000000000000AB"},
        {Formatted(function), "0x0000000000ABCDEF"},
        {Formatted(hex_obj(255)), "0x000000ff"},
        {Formatted(hex_obj(0x123456789ull)), "0x123456789"},
        {Formatted(thread_obj(0xabc)), "0x0000000000000abc"},
        {Formatted(static_cast<unsigned char>(65)), "65"},
        {Formatted(static_cast<signed char>(-3)), "-3"},
        {Formatted(true, false), "truefalse"},
        {Formatted(INT64_MIN, " ", UINT64_MAX), "-9223372036854775808 18446744073709551615"},
        {Formatted(static_cast<short>(-7), static_cast<uint16_t>(65535)), "-765535"},
        {Formatted(num_obj(-12)), "-12"},
        {Formatted(padded), std::string("ab\0c", 4)},
        {Formatted(str_obj("text")), "text"},
        {Formatted(str_obj(nullText)), "(null)"},
        {Formatted(std::string("std"), std::string_view("view")), "stdview"},
        {Formatted(demo::Color::Green, demo::Color(7)), "GreenUnknown value : 7"},
        {Formatted(demo::PlainValue), "12"},
        {Formatted(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(Formatted(CurrentThread()), Formatted(thread_obj(static_cast<unsigned long long>(pthread_self()))));
}

TEST(StringFormat, StampsTimePointsAsLocalDatesAndTimes) {
    UseUtc();
    EXPECT_EQ(GetFormattedDateStamp(Noon), "2024/03/05");
    EXPECT_EQ(GetFormattedTimeStamp(Noon), "12:00:00");
    EXPECT_EQ(GetFormattedTimeStampMS(Noon), "12:00:00.123");
    EXPECT_EQ(GetFormattedTimeStampMS(Noon - 123'456 + 999), "12:00:00.000");
    EXPECT_EQ(GetNumericDateStamp(Noon), "20240305");
    EXPECT_EQ(GetNumericTimeStamp(Noon), "120000");
    EXPECT_EQ(GetNumericDateStamp(Noon) + "-" + GetNumericTimeStamp(Noon), "20240305-120000");
    setenv("TZ", "UTC-2", 1); // two hours east
    tzset();
    EXPECT_EQ(GetFormattedTimeStamp(Noon), "14:00:00");
    UseUtc();
}

TEST(StringFormat, CutsFunctionNamesFromTheCompilersSignatureText) {
    const struct {
        const char *signature, *name;
    } cases[] = {
        {"virtual long int Widget::Count(const char*, bool)", "Widget::Count"},
        {"char* Widget::Name()", "Widget::Name"},
        {"int main()", "main"},
        {"Foo(int)", "Foo"},
        {"Widget::Widget(int)", "Widget::Widget"},
        {"static void {anonymous}::Helper::Run(std::string)", "{anonymous}::Helper::Run"},
        {"const char *Widget::Name()", "Widget::Name"},
        {"std::string &Widget::Text(int)", "Widget::Text"},
        {"static void (anonymous namespace)::Helper::Run(std::string)", "{anonymous}::Helper::Run"},
        {"PlainName", "PlainName"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutFunctionName(c.signature), c.name) << c.signature;
}

TEST(QdrLogger, ConcatenatesItsArgumentsIntoOneRecord) {
    UseUtc();
    TestLog t;
    auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(t.log.Log("Count: ", 3, " of ", 4));
    EXPECT_EQ(t.Texts(), std::vector<std::string>{"Count: 3 of 4"});
    EntryData entry = t.shared.m_MemoryLogger.GetEntryDataByIndexFromOldest(999);
    EXPECT_EQ(entry.threadId, uint64_t(pthread_self()));
    EXPECT_EQ(entry.indentLevel, 0u);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count();
    EXPECT_GE(entry.timePoint, micros);
    EXPECT_LT(entry.timePoint, micros + 10'000'000);
}

TEST(QdrLogger, CallLoggersLogEntryAndExitAndIndentWhatLiesBetween) {
    TestLog t;
    {
        auto outer = t.log.GetCallLogger("Foo", 7, std::string("abc"));
        {
            auto inner = t.log.GetCallLoggerWithReturn("Bar");
            t.log.Log("inside");
        }
        t.log.Log("between");
        outer.Return(true);
    }
    t.log.Log("after");
    EXPECT_EQ(t.Texts(), (std::vector<std::string>{
                             "-> Foo(7, abc)",
                             "  -> Bar()",
                             "    inside",
                             "  <- Bar() :  Did not log a return.",
                             "  between",
                             "<- Foo(7, abc) returned true",
                             "after",
                         }));
    EXPECT_EQ(CoreLogger::m_ThreadIndent, 0);
}

TEST(QdrLogger, CallLoggerMacrosNameTheEnclosingFunction) {
    TestLog t;
    Widget w{&t};
    EXPECT_EQ(w.Count("x", true), 42);
    EXPECT_STREQ(w.Name(), "widget");
    EXPECT_EQ(t.Texts(), (std::vector<std::string>{
                             "-> Widget::Count(5)",
                             "<- Widget::Count(5) returned 42",
                             "-> Widget::Name()",
                             "<- Widget::Name() returned widget",
                         }));
}

TEST(QdrLogger, ReturnHandsBackTheValueAndPrintsIt) {
    TestLog t;
    const char* nothing = nullptr;
    {
        auto call = t.log.GetCallLogger("Text");
        EXPECT_EQ(call.Return(nothing), nullptr);
    }
    {
        auto call = t.log.GetCallLogger("Color");
        EXPECT_EQ(call.Return(demo::Color::Red), demo::Color::Red);
    }
    {
        auto call = t.log.GetCallLogger("Name");
        EXPECT_EQ(call.Return(std::string("abc")), "abc");
    }
    EXPECT_EQ(t.Texts(), (std::vector<std::string>{
                             "-> Text()",
                             "<- Text() returned (null)",
                             "-> Color()",
                             "<- Color() returned Red",
                             "-> Name()",
                             "<- Name() returned abc",
                         }));
}

TEST(QdrLogger, IndentIsKeptPerThread) {
    TestLog t;
    std::atomic<bool> entered{false}, logged{false};
    std::thread other([&] {
        while (!entered)
            std::this_thread::yield();
        t.log.Log("other thread");
        logged = true;
    });
    {
        auto call = t.log.GetCallLogger("Busy");
        entered = true;
        while (!logged)
            std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ(t.Texts(), (std::vector<std::string>{"-> Busy()", "other thread", "<- Busy()"}));
}

TEST(QdrLogger, NoExceptionLeavesALoggingCall) {
    TestLog t;
    EXPECT_NO_THROW({
        EXPECT_FALSE(t.log.Log("name: ", demo::Faulty::Boom));
        auto call = t.log.GetCallLogger("Thrower", demo::Faulty::Boom);
        t.log.Log("inside");
        call.Return(demo::Faulty::Boom);
    });
    EXPECT_EQ(CoreLogger::m_ThreadIndent, 0);
    EXPECT_EQ(t.Texts(), (std::vector<std::string>{"-> Thrower(?)", "  inside", "<- Thrower(?)"}));
}

TEST(QdrLogger, LogsNothingWithoutARingOrWhileSwitchedOffButKeepsNesting) {
    CoreLogger unattached;
    EXPECT_FALSE(unattached.Log("nowhere"));
    TestLog t;
    t.shared.m_MemoryLogger.m_LoggingEnabled = false;
    {
        auto call = t.log.GetCallLogger("Quiet");
        EXPECT_EQ(CoreLogger::m_ThreadIndent, 1);
        EXPECT_FALSE(t.log.Log("quiet"));
    }
    EXPECT_EQ(CoreLogger::m_ThreadIndent, 0);
    t.shared.m_MemoryLogger.m_LoggingEnabled = true;
    EXPECT_TRUE(t.Texts().empty());
}

TEST(QdrLogger, ManyThreadsLogCompleteRecordsWithUniqueNumbers) {
    // Room for every record: writers never wait for each other, so a ring that wrapped while one
    // of them was held up between claiming its slot and filling it would have two in one slot.
    constexpr int Threads = 4, PerThread = 200, Records = Threads * PerThread * 3;
    TestLog t(4000);
    std::vector<std::thread> threads;
    for (int n = 0; n < Threads; ++n)
        threads.emplace_back([&, n] {
            for (int i = 0; i < PerThread; ++i) {
                auto call = t.log.GetCallLogger("Work", n, i);
                t.log.Log("thread ", n, " item ", i);
            }
        });
    for (auto& thread : threads)
        thread.join();
    std::set<uint32_t> numbers;
    for (uint32_t i = 0; i < 4000; ++i) {
        EntryData entry = t.shared.m_MemoryLogger.GetEntryDataByIndexFromOldest(i);
        if (entry.timePoint != 0)
            numbers.insert(entry.recordNumber);
    }
    EXPECT_EQ(numbers.size(), size_t(Records));
    std::set<std::string> texts;
    for (const auto& text : t.Texts())
        texts.insert(text);
    ASSERT_EQ(texts.size(), size_t(Records)) << "every record whole and once";
    for (int n = 0; n < Threads; ++n)
        for (int i = 0; i < PerThread; ++i) {
            const std::string call = "Work(" + std::to_string(n) + ", " + std::to_string(i) + ")";
            EXPECT_EQ(texts.count("-> " + call), 1u) << call;
            EXPECT_EQ(texts.count("  thread " + std::to_string(n) + " item " + std::to_string(i)), 1u) << call;
            EXPECT_EQ(texts.count("<- " + call), 1u) << call;
        }
}
