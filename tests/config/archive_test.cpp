/*
 * Tests the binary configuration archive from both ends: bytes written by hand are loaded into a
 * CDiscoveryModule, and models are stored so that their bytes can be compared or loaded again. The
 * fixture gives each test one path in a folder of its own, so whatever Save or Load last wrote
 * there is what the next LoadArchive of that path reads. The later tests disturb that path with
 * locks, forked processes, size limits and missing folders, and then check the result, the outcome
 * status and what is left on disk. A forked child reports through its exit status or a pipe, since
 * a gtest failure recorded in a child never reaches the parent.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/archive_file.h"
#include "config/discovery_module.h"
#include "sample_configuration.h"
#include "support/temp_dir.h"

namespace {

using LDDM::ArchiveFileStatus;
using LDDM::CDiscoveryModule;
using LDDM::COID;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Archive bytes written out by hand, one encoding at a time.
class Bytes {
public:
    // The count constructor keeps a zero byte, which a C string would end at.
    Bytes& U8(uint8_t v) { return Raw(std::string(1, static_cast<char>(v))); }
    // Low byte first: U16(0xFFFE) appends FE FF. U32 builds on this, so all integers here are
    // little-endian.
    Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // Writes the one-byte length form only. A first byte of 0xFF announces the longer forms, so a
    // longer string has to be spelled out with U8(0xFF) and U16, as the cases below do.
    Bytes& Str(const std::string& s) { return U8(static_cast<uint8_t>(s.size())).Raw(s); }  // below 255
    Bytes& Raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& str() const { return bytes_; }

private:
    std::string bytes_;
};

// One product record in stored order, with one specific resource id.
Bytes& Product(Bytes& b, const std::string& id, const std::string& key) {
    // After the key come an array holding one string, a zero count, and a resource map holding
    // FIND with 181. The third flag is 2 instead of 1 for the case that expects any nonzero byte
    // to load as true.
    return b.Str(id)
        .I32(7)
        .I32(0)
        .U8(1)
        .U8(0)
        .U8(2)
        .U8(0)
        .I32(1)
        .I32(11)
        .Str(key)
        .U16(1)
        .Str("WIA")
        .U16(0)
        .U16(1)
        .Str("FIND")
        .I32(181);
}

// Sets how long loads and stores wait for a lock, for the lifetime of the
// object.
class ScopedLockWait {
public:
    // The old wait is read in the initializer, before the body replaces it; the other way round
    // the destructor would restore the new value.
    explicit ScopedLockWait(milliseconds wait) : previous_(LDDM::ArchiveLockWait()) {
        LDDM::SetArchiveLockWait(wait);
    }
    ~ScopedLockWait() { LDDM::SetArchiveLockWait(previous_); }
    ScopedLockWait(const ScopedLockWait&) = delete;
    ScopedLockWait& operator=(const ScopedLockWait&) = delete;

private:
    milliseconds previous_;
};

// Another opener of `path` that holds a lock (LOCK_SH or LOCK_EX) on it
// until Release.
class LockHolder {
public:
    // flock ties a lock to the open file and not to the process, so this separate open conflicts
    // with a store made by the same test process. Opening for reading is enough, even for LOCK_EX.
    LockHolder(const std::string& path, int operation) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, operation), 0);
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    void Release() {
        // Closing the descriptor gives up the lock. Setting it to -1 afterwards lets the
        // destructor run after an explicit Release without closing a number that may since belong
        // to another file.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

class ArchiveFixture : public ::testing::Test {
protected:
    // Overwrites the fixture's file first, so an archive saved earlier at this path is gone after
    // the call. Returns LoadArchive's own result, 0 for success and 1 for failure.
    int Load(CDiscoveryModule& model, const std::string& bytes) {
        WriteFile(path, bytes);
        return model.LoadArchive(path.c_str());
    }
    // Uses EXPECT because an ASSERT cannot return from a function that gives back a string. After
    // a failed store the caller therefore still gets whatever the file holds.
    std::string Save(CDiscoveryModule& model) {
        EXPECT_EQ(model.SaveArchive(path.c_str()), 0);
        return ReadFile(path);
    }
    // The pointers lead to the model's records, not to copies, so a test can change a record
    // through them. They must not be used once the model is gone.
    std::vector<COID*> Products(const CDiscoveryModule& model) {
        std::vector<COID*> records;
        model.GetProducts()->GetAll(records);
        return records;
    }

    TempDir dir;
    // Must stay below dir: members are initialized in declaration order and this one calls
    // dir.File.
    std::string path = dir.File("config.bin");
};

TEST_F(ArchiveFixture, LoadEdgeCases) {
    // The smallest complete archive: three empty strings of one byte each, a two-byte map count, a
    // four-byte product count and a two-byte check count, so 3 + 2 + 4 + 2 = 11.
    const std::string minimal = Bytes().Str("").Str("").Str("").U16(0).I32(0).U16(0).str();
    ASSERT_EQ(minimal.size(), 11u);

    struct Case {
        const char* name;
        std::string bytes;
        int result;
        // May be left empty where only the result matters; the loop tests it before calling.
        std::function<void(const CDiscoveryModule&)> check;
    };
    // The cases with a length or count beyond the file claim huge sizes with almost nothing behind
    // them, so they must fail with 1 without reserving memory for the claim. The 16-bit string of
    // 0x80000000 units also catches size arithmetic: doubled to bytes in 32 bits it would wrap to
    // 0 and seem to fit.
    const std::vector<Case> cases = {
        {"eleven bytes: empty model", minimal, 0,
         [&](const CDiscoveryModule& m) {
             EXPECT_EQ(m.m_strModuleKey, "");
             EXPECT_TRUE(Products(m).empty());
         }},
        {"product count -1 reads as none, checks follow",
         Bytes().Str("K").Str("L").Str("").U16(0).I32(-1).U16(1).Str("IPX").Str("NO").str(), 0,
         [&](const CDiscoveryModule& m) {
             // The count must not be taken as 4294967295 products. The reader also has to go on to
             // the checks, which is why IPX is looked up next.
             EXPECT_TRUE(Products(m).empty());
             EXPECT_EQ(m.GetCheck("IPX"), "NO");
         }},
        {"16-bit strings load as UTF-8",
         Bytes()
             .U8(0xFF)
             .U16(0xFFFE)
             .U8(3)
             .Raw(std::string("D\0\xfc\0r\0", 6))  // "Dür"
             .U8(0xFF)
             .U16(0xFFFE)
             .U8(0xFF)
             .U16(2)
             .Raw(std::string("\x3d\xd8\x08\xde", 4))  // U+1F608
             .Str("")
             .U16(0)
             .I32(0)
             .U16(0)
             .str(),
         0,
         [&](const CDiscoveryModule& m) {
             // The stored length 3 counts 16-bit units, so six bytes are consumed; U+00FC then
             // becomes the two bytes C3 BC.
             EXPECT_EQ(m.m_strModuleKey, "D\xc3\xbcr");
             // The units D83D and DE08 are a surrogate pair and must give one four-byte character:
             // 0x10000 + (0x3D << 10) + 0x208 = 0x1F608.
             EXPECT_EQ(m.m_strLangDllPath, "\xf0\x9f\x98\x88");
         }},
        {"long string and count forms",
         Bytes()
             .U8(0xFF)
             .U16(3)
             .Raw("abc")
             .U8(0xFF)
             .U16(0xFFFF)
             .U32(2)
             .Raw("de")
             .Str("")
             .U16(0xFFFF)
             .U32(1)
             .Str("HELP")
             .I32(185)
             .I32(0)
             .U16(0)
             .str(),
         0,
         [&](const CDiscoveryModule& m) {
             // A reader must accept a long form even where a shorter one would do: length 3 in 16
             // bits, length 2 in 32 bits after 0xFFFF, and a map count of 1 in 32 bits.
             EXPECT_EQ(m.m_strModuleKey, "abc");
             EXPECT_EQ(m.m_strLangDllPath, "de");
             EXPECT_EQ(m.GetGenericResIDs().Lookup("HELP"), 185);
         }},
        {"a key read twice keeps the later value",
         Bytes().Str("").Str("").Str("").U16(2).Str("A").I32(1).Str("A").I32(2).I32(0).U16(0).str(), 0,
         [&](const CDiscoveryModule& m) { EXPECT_EQ(m.GetGenericResIDs().Lookup("A"), 2); }},
        {"any nonzero flag byte is true",
         Product(Bytes().Str("").Str("").Str("").U16(0).I32(1), "1.2", "k").U16(0).str(), 0,
         [&](const CDiscoveryModule& m) {
             // Guards the indexing below. Inside a lambda a failed ASSERT leaves only the lambda,
             // so the remaining cases still run.
             ASSERT_EQ(Products(m).size(), 1u);
             EXPECT_TRUE(Products(m)[0]->m_bChecked);
             // A loaded record must point at the generic ids of the model it was loaded into.
             EXPECT_EQ(Products(m)[0]->m_pGenericResIDs, &m.GetGenericResIDs());
         }},
        {"cut inside the checks: products stay",
         Product(Product(Bytes().Str("K").Str("").Str("").U16(0).I32(2), "1.1", "a"), "1.2", "b")
             .U16(2)
             .Str("SNMP")
             .Str("v1")
             .Str("IP")
             .str(),
         1,
         [&](const CDiscoveryModule& m) {
             // Two checks are announced but the second breaks off after its key. The load reports
             // failure, yet both products and the complete SNMP pair remain.
             EXPECT_EQ(Products(m).size(), 2u);
             EXPECT_EQ(m.GetCheck("SNMP"), "v1");
         }},
        {"cut inside the second product: the first stays",
         Product(Bytes().Str("").Str("").Str("").U16(0).I32(2), "1.1", "a").Str("1.2").I32(7).str(), 1,
         [&](const CDiscoveryModule& m) {
             // The second record ends after its id and one number, so it must not show up half
             // filled.
             ASSERT_EQ(Products(m).size(), 1u);
             EXPECT_EQ(Products(m)[0]->m_strKey, "a");
         }},
        {"trailing bytes are never read", minimal + "garbage", 0, {}},
        {"string length beyond the file", Bytes().U8(0xFF).U16(0xFFFF).U32(0xFFFFFFF0).Raw("x").str(), 1, {}},
        {"16-bit string length beyond the file",
         Bytes().U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFF).U32(0x80000000).str(),
         1,
         {}},
        {"map count beyond the file",
         Bytes().Str("").Str("").Str("").U16(0xFFFF).U32(0xFFFFFFFF).str(),
         1,
         {}},
        {"string array count beyond the file",
         Bytes()
             .Str("")
             .Str("")
             .Str("")
             .U16(0)
             .I32(1)
             .Str("1")
             .I32(0)
             .I32(0)
             .U32(0)
             .I32(0)
             .I32(0)
             .Str("k")
             .U16(0xFFFF)
             .U32(0x7FFFFFFF)
             .str(),
         1,
         {}},
        {"product count beyond the file",
         Bytes().Str("").Str("").Str("").U16(0).I32(0x7FFFFFFF).str(),
         1,
         {}},
        {"empty file", "", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because loading adds to the maps and would otherwise carry
        // entries from one case into the next.
        CDiscoveryModule model;
        EXPECT_EQ(Load(model, c.bytes), c.result);
        if (c.check) c.check(model);
    }
}

TEST_F(ArchiveFixture, StoreUsesTheShortestLengthAndCountForms) {
    struct Case {
        size_t length;
        std::string prefix;
    };
    // 254 is the last length that fits one byte. 255 needs 0xFF and 16 bits, and 0xFFFD is the
    // last to fit those, because 0xFFFE marks a 16-bit string; length 0xFFFE therefore takes 0xFF,
    // 0xFFFF and 32 bits. The prefixes with zero bytes need their explicit size.
    const std::vector<Case> cases = {
        {254, std::string("\xfe")},
        {255, std::string("\xff\xff\x00", 3)},
        {0xFFFD, std::string("\xff\xfd\xff", 3)},
        {0xFFFE, std::string("\xff\xff\xff\xfe\xff\x00\x00", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        CDiscoveryModule model;
        // The module key is the first thing in the archive, so its length prefix starts at offset
        // 0.
        model.m_strModuleKey.assign(c.length, 'k');
        const std::string stored = Save(model);
        EXPECT_EQ(stored.substr(0, c.prefix.size()), c.prefix);
        EXPECT_EQ(stored.substr(c.prefix.size(), c.length), model.m_strModuleKey);
        CDiscoveryModule reloaded;
        EXPECT_EQ(reloaded.LoadArchive(path.c_str()), 0);
        EXPECT_EQ(reloaded.m_strModuleKey, model.m_strModuleKey);
    }

    // Counts have no marker for 16-bit strings, so unlike a length 0xFFFE still fits the short
    // form, and only 0xFFFF needs the 32-bit one.
    for (uint32_t count : {0xFFFEu, 0xFFFFu}) {
        SCOPED_TRACE(count);
        CDiscoveryModule model;
        // The numbers as text are distinct keys, so the map really reaches count entries.
        for (uint32_t i = 0; i < count; ++i) model.GetGenericResIDs().SetAt(std::to_string(i), 1);
        const std::string stored = Save(model);
        const std::string expected =
            count < 0xFFFF ? std::string("\xfe\xff") : std::string("\xff\xff\xff\xff\x00\x00", 6);
        // Skips the three empty strings ahead of the map, one byte each.
        EXPECT_EQ(stored.substr(3, expected.size()), expected);
        CDiscoveryModule reloaded;
        EXPECT_EQ(reloaded.LoadArchive(path.c_str()), 0);
        EXPECT_EQ(reloaded.GetGenericResIDs().m_map.size(), count);
    }
}

TEST_F(ArchiveFixture, StoresInEnumerationOrderAndRoundTrips) {
    CDiscoveryModule model;
    examples::BuildSampleConfiguration(model);
    // These fields get telling values before the store; one left at its default on both sides
    // would compare equal even if it were never written.
    model.m_strReservedPath = "reserved";
    Products(model)[0]->m_nReserved = 42;
    Products(model)[1]->m_bFound = true;
    const std::string stored = Save(model);

    CDiscoveryModule reloaded;
    ASSERT_EQ(reloaded.LoadArchive(path.c_str()), 0);
    EXPECT_EQ(reloaded.m_strModuleKey, model.m_strModuleKey);
    EXPECT_EQ(reloaded.m_strLangDllPath, model.m_strLangDllPath);
    EXPECT_EQ(reloaded.m_strReservedPath, "reserved");
    const auto before = Products(model);
    const auto after = Products(reloaded);
    // Has to stop the test, since the loop indexes the reloaded records by the size of the
    // original list.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i]->m_strKey);
        EXPECT_EQ(after[i]->m_strKey, before[i]->m_strKey);
        EXPECT_EQ(after[i]->m_strID, before[i]->m_strID);
        EXPECT_EQ(after[i]->m_nModelType, before[i]->m_nModelType);
        EXPECT_EQ(after[i]->m_nReserved, before[i]->m_nReserved);
        EXPECT_EQ(after[i]->m_bEnabled, before[i]->m_bEnabled);
        EXPECT_EQ(after[i]->m_bDefChecked, before[i]->m_bDefChecked);
        EXPECT_EQ(after[i]->m_bChecked, before[i]->m_bChecked);
        EXPECT_EQ(after[i]->m_bFound, before[i]->m_bFound);
        EXPECT_EQ(after[i]->m_nPriority, before[i]->m_nPriority);
        EXPECT_EQ(after[i]->m_nFamily, before[i]->m_nFamily);
        EXPECT_EQ(after[i]->m_arrDriverTypes, before[i]->m_arrDriverTypes);
        EXPECT_EQ(after[i]->m_arrSupportedDriversResIDs, before[i]->m_arrSupportedDriversResIDs);
        EXPECT_EQ(after[i]->GetResID("FIND"), before[i]->GetResID("FIND"));
        // The owner must be the model that was loaded, not the one that was stored.
        EXPECT_EQ(after[i]->m_pModule, &reloaded);
    }
    EXPECT_EQ(reloaded.GetCheck("SNMP"), "v1:v2:v3");
    // Enumeration order decides the stored order, so the same model stores
    // the same bytes again.
    EXPECT_EQ(Save(reloaded), stored);
}

TEST_F(ArchiveFixture, EveryTruncationFailsAndKeepsOnlyWholeRecords) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    const std::string full = Save(sample);
    // Cuts at every length from 0 to one byte short, so each boundary between fields and each
    // place within a field is tried.
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        CDiscoveryModule model;
        ASSERT_EQ(Load(model, full.substr(0, length)), 1);
        EXPECT_EQ(model.LastFileOutcome().status, ArchiveFileStatus::NotAnArchive);
        // In the stored order the resource map comes last in a record, so a positive FIND shows
        // that the record was read to its end.
        for (const COID* record : Products(model)) EXPECT_EQ(record->GetResID("FIND") > 0, true);
    }
    // The counterpart: the uncut bytes load, so the failures above come from the cut alone.
    CDiscoveryModule model;
    EXPECT_EQ(Load(model, full), 0);
}

TEST_F(ArchiveFixture, LoadingAddsMapEntriesButReplacesProducts) {
    CDiscoveryModule first;
    examples::BuildSampleConfiguration(first);
    Save(first);
    CDiscoveryModule model;
    ASSERT_EQ(model.LoadArchive(path.c_str()), 0);

    // HELP and SNMP also occur in the first archive while IPX and BLOWFISH do not occur in this
    // one, so both replacing and keeping are seen.
    const std::string second =
        Product(Bytes().Str("PD").Str("Lang2.dll").Str("").U16(1).Str("HELP").I32(7).I32(1), "9.9", "Cedar")
            .U16(1)
            .Str("SNMP")
            .Str("v1:v2")
            .str();
    ASSERT_EQ(Load(model, second), 0);
    EXPECT_EQ(model.m_strModuleKey, "PD");
    EXPECT_EQ(model.GetCheck("IPX"), "NO") << "kept from the first file";
    EXPECT_EQ(model.GetCheck("SNMP"), "v1:v2") << "replaced by the second";
    EXPECT_EQ(model.GetGenericResIDs().Lookup("HELP"), 7);
    EXPECT_EQ(model.GetGenericResIDs().Lookup("BLOWFISH"), 224);
    // The single product of the second archive is all that is left; products are not merged by key
    // or id.
    ASSERT_EQ(Products(model).size(), 1u);
    EXPECT_EQ(Products(model)[0]->m_strKey, "Cedar");
    EXPECT_EQ(model.GetProducts()->m_nCount, 1);
}

TEST_F(ArchiveFixture, FilesThatCannotBeOpenedFailWithTheModelUnchanged) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);

    CDiscoveryModule model;
    model.m_strModuleKey = "before";
    struct Case {
        const char* what;
        const char* path;
        ArchiveFileStatus status;
    };
    // A Case stores only the pointer, so these strings must outlive the loop.
    const std::string missing = dir.File("missing.bin");
    const std::string fifo = dir.File("fifo");
    for (const Case& c : {Case{"no name", nullptr, ArchiveFileStatus::CannotOpen},
                          Case{"missing", missing.c_str(), ArchiveFileStatus::CannotOpen},
                          Case{"a folder", dir.path().c_str(), ArchiveFileStatus::NotRegularFile},
                          Case{"a pipe must not block", fifo.c_str(), ArchiveFileStatus::NotRegularFile}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(model.LoadArchive(c.path), 1);
        EXPECT_EQ(model.LastFileOutcome().status, c.status);
    }
    // The outcome is that of the last call, here the load of the pipe.
    EXPECT_EQ(LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome()), "not a regular file");
    EXPECT_EQ(model.m_strModuleKey, "before");
}

// Stores take turns on the lock of the file they replace and give up as busy
// when another holds it for the whole wait; loads take no part in it.
TEST_F(ArchiveFixture, AStoreWaitsForAnotherStoreButALoadDoesNot) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    // With no waiting time a conflict shows at once as Busy, and the message below gives this wait
    // as 0 s.
    const ScopedLockWait noWait(milliseconds(0));
    LockHolder store(path, LOCK_EX);
    CDiscoveryModule model;
    EXPECT_EQ(model.LoadArchive(path.c_str()), 0) << "a load while a store holds the file";
    EXPECT_EQ(model.m_strModuleKey, "WIA");
    EXPECT_EQ(model.SaveArchive(path.c_str()), 1);
    EXPECT_EQ(model.LastFileOutcome().status, ArchiveFileStatus::Busy);
    EXPECT_EQ(LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome()),
              "busy: another program held the file locked for 0 s");
    store.Release();
    // The same call now succeeds, so the lock was the only reason for the refusal.
    EXPECT_EQ(model.SaveArchive(path.c_str()), 0);
}

// Another account that may read a shared configuration holds it locked: the
// loads of this one go on regardless.
TEST_F(ArchiveFixture, ALockOfAnotherAccountKeepsNoLoadWaiting) {
    // Changing to another user and group id needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a second account";
    // The second account must be able to enter the folder, and below it gets leave to read the
    // file; without both it could not open the archive to lock it.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // Two pipes keep the processes in step: the child reports on locked once it has tried the
    // lock, and the parent closes done to let it go.
    int locked[2];
    int done[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        constexpr uid_t kNobody = 65534;
        ::close(locked[0]);
        ::close(done[1]);
        // The group is changed first, because a process that has given up root may no longer
        // change it.
        const int fd = ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? ::open(path.c_str(), O_RDONLY) : -1;
        const char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(locked[1], &held, 1);
        // Never filled: the read returns at end of file when the parent closes done. That needs
        // the child's own copy of the write end closed, as done above.
        char end;
        (void)!::read(done[0], &end, 1);  // holds the lock until the test is done
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(done[0]);
    // Stays 'n' if the child dies without writing, so that case fails as well.
    char held = 'n';
    // Blocks until the child has tried the lock, so the load below really meets a held lock. From
    // here on the checks are EXPECT, because leaving early would skip closing the pipes and
    // reaping the child.
    EXPECT_EQ(::read(locked[0], &held, 1), 1);
    EXPECT_EQ(held, 'y') << "the other account could not lock the file";

    const ScopedLockWait noWait(milliseconds(0));  // a load that needed the lock fails at once
    CDiscoveryModule model;
    EXPECT_EQ(model.LoadArchive(path.c_str()), 0)
        << LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome());
    EXPECT_EQ(model.m_strModuleKey, "WIA");

    ::close(done[1]);
    ::close(locked[0]);
    int status = 0;
    // Must come after done is closed; the child would otherwise wait for the parent and the parent
    // for the child.
    EXPECT_EQ(::waitpid(other, &status, 0), other);
}

// Loads running while another process stores over and over read one whole
// archive every time, the old or the new.
TEST_F(ArchiveFixture, LoadsDuringStoresReadAWholeArchive) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // The child changes its own copy of the model and leaves through _exit, which runs no
    // destructors of the fixture.
    if (writer == 0) {
        int failures = 0;
        for (int round = 0; round < 200; ++round) {
            // Both keys have three letters, so old and new archives have the same size and only
            // their content tells them apart.
            sample.m_strModuleKey = round % 2 ? "WIA" : "NEW";
            if (sample.SaveArchive(path.c_str()) != 0) ++failures;
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    // Failures are counted, not asserted, so the writer is always reaped before the verdict.
    int failures = 0;
    for (int round = 0; round < 200; ++round) {
        CDiscoveryModule model;
        if (model.LoadArchive(path.c_str()) != 0 ||
            (model.m_strModuleKey != "WIA" && model.m_strModuleKey != "NEW"))
            ++failures;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store failed";
    EXPECT_EQ(failures, 0);
}

// Two programs loading the same archive at the same moment both succeed,
// every time.
TEST_F(ArchiveFixture, TwoProcessesLoadingTogetherNeverFail) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    // A starting gate: a read from it returns only when every copy of the write end is closed, so
    // each child closes its own and the parent closes the last one after both forks.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t children[2];
    for (pid_t& child : children) {
        child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);  // both begin when the pipe closes
            int failures = 0;
            for (int round = 0; round < 200; ++round) {
                CDiscoveryModule model;
                // Counting the key as well catches a load that returns 0 without having read the
                // archive.
                if (model.LoadArchive(path.c_str()) != 0 || model.m_strModuleKey != "WIA") ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a load failed";
    }
}

// An archive larger than any configuration is refused by its size, before a
// byte is read: a sparse file of 4 GiB whose first bytes are a complete
// archive (which a reader would load, trailing bytes being ignored).
TEST_F(ArchiveFixture, AnOversizeArchiveIsRefusedUnread) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    // The cast makes the shift happen in off_t; in int it would overflow. Growing a file this way
    // leaves a hole, so hardly any disk space is used.
    ASSERT_EQ(::truncate(path.c_str(), off_t{4} << 30), 0);
    CDiscoveryModule model;
    EXPECT_EQ(model.LoadArchive(path.c_str()), 1);
    EXPECT_EQ(model.LastFileOutcome().status, ArchiveFileStatus::TooLarge);
    EXPECT_EQ(LDDM::DescribeArchiveFileOutcome(model.LastFileOutcome()),
              "the file has 4294967296 bytes; a configuration archive may have at most 16777216 bytes "
              "(16 MiB)");
    // The key would be WIA had the leading archive been read.
    EXPECT_EQ(model.m_strModuleKey, "");

    // Shrinks the file to exactly the limit. The archive at its start is untouched, so the load
    // shows that the limit itself is still allowed.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(LDDM::kMaxArchiveBytes)), 0);
    EXPECT_EQ(model.LoadArchive(path.c_str()), 0) << "at the limit";
    EXPECT_EQ(model.m_strModuleKey, "WIA");
}

TEST_F(ArchiveFixture, AFailedStoreLeavesTheOldFileAndNoTemporary) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    const std::string old = Save(sample);

    // A child whose files may not grow past 64 bytes fails while writing
    // (also as root, which ignores folder modes).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored a write past the limit fails with an error; by default the signal
        // would kill the child before SaveArchive could clean up.
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        CDiscoveryModule bigger;
        examples::BuildSampleConfiguration(bigger);
        // The key alone is longer than 64 bytes, so the store must hit the limit whatever the
        // sample contains.
        bigger.m_strModuleKey.assign(1000, 'k');
        ::_exit(bigger.SaveArchive(path.c_str()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // An exit code exists only if the child ended by itself; here it is the result of SaveArchive.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(path), old);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "the temporary file is removed";
}

// A store that cannot make its new file says why, in the system's words.
TEST_F(ArchiveFixture, AStoreThatCannotWriteTellsWhy) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    // The parent folder does not exist, so no new file can be made there and the system error is
    // ENOENT.
    EXPECT_EQ(sample.SaveArchive(dir.File("no-such-folder/config.bin").c_str()), 1);
    EXPECT_EQ(sample.LastFileOutcome().status, ArchiveFileStatus::WriteFailed);
    EXPECT_EQ(sample.LastFileOutcome().error, ENOENT);
    EXPECT_EQ(LDDM::DescribeArchiveFileOutcome(sample.LastFileOutcome()), std::strerror(ENOENT));
    // A successful store must clear the earlier error, leaving an empty description.
    Save(sample);
    EXPECT_EQ(sample.LastFileOutcome().status, ArchiveFileStatus::Done) << "the latest call counts";
    EXPECT_EQ(LDDM::DescribeArchiveFileOutcome(sample.LastFileOutcome()), "");
}

TEST_F(ArchiveFixture, StoringKeepsTheModeOfAnExistingFile) {
    CDiscoveryModule sample;
    examples::BuildSampleConfiguration(sample);
    Save(sample);
    // A store puts a new file in place of the old, so these bits survive only if they are carried
    // over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    Save(sample);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
