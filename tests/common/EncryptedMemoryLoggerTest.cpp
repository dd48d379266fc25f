#include "Logging/EncryptedMemoryLogger.h"
#include "Logging/LogCipherKeys.h"
#include "Logging/QdrLogger.h"
#include "Logging/Utility.h"
#include "LocalRing.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace QDR::Logging;
using QDR::BlowFish::CBlowFish;
using QDR::Util::ByteBuffer;
using pellix::test::DecipherFrames;

namespace {



CBlowFish RingCipher() {
    LogCipherKeys::Key key = LogCipherKeys::RingKey();
    return CBlowFish(key.data(), key.size());
}

uint16_t StoredLength(const uint8_t* slot) { return uint16_t(slot[24] | slot[25] << 8); }

// The plain text stored in a slot of an enciphered ring, deciphered with `cipher`.
std::string StoredText(const uint8_t* slot, CBlowFish& cipher) {
    ByteBuffer bytes(slot + 26, StoredLength(slot));
    if (!QDR::BlowFish::BlowfishDecrypt(cipher, bytes))
        return "<undecipherable>";
    return std::string(reinterpret_cast<const char*>(bytes.GetAddress()), bytes.GetSize());
}

// The line a plain ring prints for the same record.
std::string PlainLine(int64_t time, uint32_t number, uint64_t thread, uint16_t indent, const std::string& text,
                      uint32_t length = 256) {
    LocalRing<> plain(1000, length);
    plain.logger.LogStr(time, number, thread, indent, text.c_str());
    return plain.Print();
}

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value) : m_Name(name) {
        if (const char* old = std::getenv(name))
            m_Old = old, m_Had = true;
        setenv(name, value, 1);
    }
    ~EnvironmentVariable() {
        if (m_Had)
            setenv(m_Name, m_Old.c_str(), 1);
        else
            unsetenv(m_Name);
    }

private:
    const char* m_Name;
    std::string m_Old;
    bool m_Had = false;
};

} // namespace

TEST(EncryptedMemoryLogger, StoresTextsEncipheredWithTheirCipherLength) {
    struct Case {
        uint32_t recordLength;
        size_t textLength;
        uint16_t storedLength;
        size_t keptCharacters;
    };
    const Case cases[] = {
        {256, 5, 8, 5},       {256, 7, 8, 7},       {256, 8, 16, 8},      {256, 246, 248, 246},
        {256, 247, 248, 247}, {256, 300, 248, 247}, {1028, 2000, 1024, 1023}, {10, 30, 8, 7},
    };
    for (const Case& c : cases) {
        LocalRing<EncryptedMemoryLogger> ring(1000, c.recordLength);
        std::string text(c.textLength, 'x');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 26);
        ASSERT_TRUE(ring.logger.LogStr(Noon, 7, 0x1234, 1, text.c_str()));
        uint8_t* slot = ring.Slot(0);
        EXPECT_EQ(StoredLength(slot), c.storedLength) << c.recordLength << "/" << c.textLength;
        CBlowFish cipher = RingCipher();
        std::string stored = StoredText(slot, cipher);
        std::string expected = text.substr(0, c.keptCharacters);
        expected.resize(c.storedLength, '\0');
        EXPECT_EQ(stored, expected) << c.recordLength << "/" << c.textLength;
        // The plain text appears nowhere in the slot, and the rest of the text area is zero.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(slot + 24), c.recordLength).find(text.substr(0, 5)),
                  std::string::npos);
        for (size_t i = 26 + c.storedLength; i < 24 + c.recordLength; ++i)
            ASSERT_EQ(slot[i], 0) << "byte " << i;
    }
}

TEST(EncryptedMemoryLogger, PrintsOneFramePerRecordThatDeciphersToThePlainLine) {
    LocalRing<EncryptedMemoryLogger> ring;
    ring.logger.LogStr(Noon, 7, 0xabc, 2, "first");
    ring.logger.LogStr(Noon + 1000, 8, 0xabc, 0, "second line");
    std::string frames = ring.Print();

    // Frame: 2-byte length m, m cipher bytes, LF.
    size_t m = uint8_t(frames[0]) | uint8_t(frames[1]) << 8;
    ASSERT_GT(frames.size(), m + 3);
    EXPECT_EQ(m % 8, 0u);
    EXPECT_EQ(frames[2 + m], '\n');
    ByteBuffer first(reinterpret_cast<const uint8_t*>(frames.data() + 2), m);
    CBlowFish cipher = RingCipher();
    ASSERT_TRUE(QDR::BlowFish::BlowfishDecrypt(cipher, first));
    std::string deciphered(reinterpret_cast<const char*>(first.GetAddress()), first.GetSize());
    std::string line = PlainLine(Noon, 7, 0xabc, 2, "first");
    std::string padded = line + '\0';
    padded.resize((padded.size() + 7) / 8 * 8, '\0');
    EXPECT_EQ(deciphered, padded);

    EXPECT_EQ(DecipherFrames(frames, cipher), line + PlainLine(Noon + 1000, 8, 0xabc, 0, "second line"));
}

TEST(EncryptedMemoryLogger, RecordsTooLongForSixteenBitLengthsAreCutSoThatTheirFramesStillRead) {
    // Stored cipher lengths and frame lengths are 16 bits: the longest holds 0xFFF8 bytes.
    constexpr uint32_t RecordLength = 66000;
    LocalRing<EncryptedMemoryLogger> ring(1000, RecordLength);
    std::string text(RecordLength, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    ASSERT_TRUE(ring.logger.LogStr(Noon, 7, 0xabc, 3, text.c_str()));
    ASSERT_TRUE(ring.logger.LogStr(Noon, 8, 0xabc, 0, "short"));
    EXPECT_EQ(StoredLength(ring.Slot(0)), 0xFFF8);
    CBlowFish cipher = RingCipher();
    EXPECT_EQ(StoredText(ring.Slot(0), cipher), text.substr(0, 0xFFF7) + '\0');

    std::string frames = ring.Print();
    size_t m = uint8_t(frames[0]) | uint8_t(frames[1]) << 8;
    EXPECT_EQ(m, 0xFFF8u);
    ASSERT_GT(frames.size(), m + 3);
    ASSERT_EQ(frames[2 + m], '\n');
    auto lines = pellix::test::SplitLines(DecipherFrames(frames, cipher));
    ASSERT_EQ(lines.size(), 2u) << "the frame after the long one reads too";
    const std::string start = PlainLine(Noon, 7, 0xabc, 3, "abc");
    EXPECT_EQ(lines[0].size(), 0xFFF8u - 2);
    EXPECT_EQ(lines[0].substr(0, start.size() - 1), start.substr(0, start.size() - 1));
    EXPECT_EQ(lines[0].substr(start.size() - 4), text.substr(0, lines[0].size() - (start.size() - 4)));
    EXPECT_EQ(lines[1] + '\n', PlainLine(Noon, 8, 0xabc, 0, "short"));
}

TEST(EncryptedMemoryLogger, PrintsAnUndecipherableRecordAsAnErrorLineWithItsOwnHeader) {
    // Cipher lengths that are no whole block, or no block at all.
    for (uint8_t damagedLength : {5, 0}) {
        LocalRing<EncryptedMemoryLogger> ring;
        ring.logger.LogStr(Noon, 9, 0x77, 1, "will be damaged");
        ring.Slot(0)[24] = damagedLength;
        CBlowFish cipher = RingCipher();
        EXPECT_EQ(DecipherFrames(ring.Print(), cipher), PlainLine(Noon, 9, 0x77, 1, "Error: encrypting string."))
            << int(damagedLength);
    }
}

TEST(EncryptedMemoryLogger, SavesFramesToFilesAndSnapshotsWithTheRingsOwnKey) {
    pellix::test::TempHome home;
    // A key other than the default, as the utility log installs one.
    uint8_t key[8] = {'o', 't', 'h', 'e', 'r', 'k', 'e', 'y'};
    CBlowFish other(key, sizeof key);
    LocalRing<EncryptedMemoryLogger> ring;
    ring.logger.setEncrypter(other);
    std::string folder = home.path().string();
    ring.logger.SetLoggingToDisk(folder.c_str(), "Enc");
    for (int i = 0; i < 900; ++i)
        ring.logger.LogStr(Noon + i * 1000, uint32_t(i), 0x5, 0, ("record " + std::to_string(i)).c_str());
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();

    std::vector<std::filesystem::path> snapshots;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        if (entry.path().filename().string().rfind("Enc-", 0) == 0)
            snapshots.push_back(entry.path());
    ASSERT_EQ(snapshots.size(), 1u);
    std::string text = DecipherFrames(pellix::test::ReadFile(snapshots[0]), other);
    auto lines = pellix::test::SplitLines(text);
    ASSERT_EQ(lines.size(), 900u);
    EXPECT_NE(lines.front().find(" record 0"), std::string::npos);
    EXPECT_NE(lines.back().find(" record 899"), std::string::npos);

    std::string saved = (home.path() / "saved.log").string();
    ASSERT_TRUE(ring.logger.WriteCurrentLogDataToFile(saved.c_str()));
    EXPECT_EQ(DecipherFrames(pellix::test::ReadFile(saved), other), text);
    // Nothing of the plain text reaches the file.
    EXPECT_EQ(pellix::test::ReadFile(saved).find("record"), std::string::npos);
}

TEST(EncryptedMemoryLogger, TakesItsKeyTablesFromTheSettingWhenOneIsGiven) {
    const LogCipherKeys::Key builtIn = LogCipherKeys::RingKey();
    const LogCipherKeys::Key utility = LogCipherKeys::UtilityKey();
    for (uint8_t byte : builtIn)
        EXPECT_NE(byte, 0);
    EXPECT_EQ(LogCipherKeys::BuildKey("\x0f\xf0" "abcdef", "\xf0\x0f" "ABCDEF"),
              (LogCipherKeys::Key{1, 1, 'A', 'B', 'C', 'D', 'E', 'F'}));
    {
        EnvironmentVariable setting(LogCipherKeys::RingKeyTablesVariable, "0123456789abcdef");
        EXPECT_EQ(LogCipherKeys::RingKey(), LogCipherKeys::BuildKey("01234567", "89abcdef"));
        EXPECT_NE(LogCipherKeys::RingKey(), builtIn);
        EXPECT_EQ(LogCipherKeys::UtilityKey(), utility) << "the ring setting leaves the utility key alone";

        // A logger made now enciphers with the key of the setting.
        LocalRing<EncryptedMemoryLogger> ring;
        ring.logger.LogStr(Noon, 1, 1, 0, "keyed");
        LogCipherKeys::Key key = LogCipherKeys::BuildKey("01234567", "89abcdef");
        CBlowFish cipher(key.data(), key.size());
        EXPECT_EQ(StoredText(ring.Slot(0), cipher).substr(0, 6), std::string("keyed\0", 6));
    }
    {
        EnvironmentVariable wrongLength(LogCipherKeys::RingKeyTablesVariable, "short");
        EXPECT_EQ(LogCipherKeys::RingKey(), builtIn);
    }
}

TEST(EncryptedMemoryLogger, TwoProcessesShareAnEncipheredRing) {
    pellix::test::ScopedRingName name("PxTestEnc");
    UtilitySharedLogger writer(name.c_str(), 1000, 128);
    ASSERT_TRUE(writer.m_MemoryLogger.IsAttached());
    QdrLogger<UtilitySharedLogger> log(&writer);
    log.Log("from the parent ", 1);
    pid_t child = fork();
    if (child == 0) {
        UtilitySharedLogger second(name.c_str(), 5000, 999);
        QdrLogger<UtilitySharedLogger> childLog(&second);
        bool ok = second.m_MemoryLogger.GetRecordLength() == 128 && childLog.Log("from the child ", 2);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ostringstream out;
    writer.m_MemoryLogger.OutputLoggingToStream(out);
    CBlowFish cipher = RingCipher();
    auto lines = pellix::test::SplitLines(DecipherFrames(out.str(), cipher));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" from the parent 1"), std::string::npos);
    EXPECT_NE(lines[1].find(" from the child 2"), std::string::npos);
}
