// The ID-file cipher module through the library's interface to it: what a
// file written by EncryptIDFile gives back, what a damaged, foreign or
// keyless file gives (nothing), where the key lives, and which module file a
// caller gets.
#include "store/id_file_cipher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "caller/language_library.h"
#include "config/discovery_module.h"
#include "platform/message_box.h"
#include "platform/registry.h"
#include "platform/win32_errors.h"
#include "snmp/protocol_codes.h"
#include "support/process.h"
#include "support/shared_state.h"
#include "support/temp_dir.h"
#include "support/test_caller.h"
#include "support/test_environment.h"

namespace {

using store::IdFileCipher;
using store::IdFileItems;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::WriteFile;

// This is the module under test: the fixture loads it by this name, and CipherModuleNameTest
// expects a legacy caller to be given the same name.
constexpr const char* kCipherModule = "IdFileCipher.so";
// SetKeyFileSetting writes the KeyFile value under this key. While that value is set, the module
// takes its key from the file it names and not from the per-user file that DefaultKeyFile names.
constexpr const char* kKeySettingKey = "Software\\Ambrel\\Discovery\\IdFileCipher";
// A key file must have exactly this many bytes: OnlyAWholePrivateKeyFileIsAccepted expects 31 and
// 33 to be refused as well as 0.
constexpr size_t kKeySize = 32;
constexpr char kSentinel = 'Z';
// 0x5A5A is 23130, far from the small protocol codes used in these tests, so a code that was
// really written cannot be mistaken for the fill.
constexpr int32_t kSentinelCode = 0x5A5A;

// The tag comes last, out of field order, so that most callers can leave it at its default. The
// two protocol codes are plain integers, which lets tests pass codes outside the known set.
IdFileItems Items(std::string user, std::string authPassword, std::string privPassword, int32_t auth,
                  int32_t priv, std::string tag = "MFP") {
    IdFileItems items;
    items.tag = std::move(tag);
    items.user = std::move(user);
    items.authPassword = std::move(authPassword);
    items.privPassword = std::move(privPassword);
    items.authProtocol = auth;
    items.privProtocol = priv;
    return items;
}

// The checks are EXPECT and not ASSERT so that one run shows every item that differs. Callers must
// make sure that the read gave a value before they dereference it for this call.
void ExpectSameItems(const IdFileItems& read, const IdFileItems& written) {
    EXPECT_EQ(read.tag, written.tag);
    EXPECT_EQ(read.user, written.user);
    EXPECT_EQ(read.authPassword, written.authPassword);
    EXPECT_EQ(read.privPassword, written.privPassword);
    EXPECT_EQ(read.authProtocol, written.authProtocol);
    EXPECT_EQ(read.privProtocol, written.privProtocol);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: a regular file
// with st_mode 0100600 gives 0600. When stat fails the result is mode_t's largest value, which
// equals none of the expected modes, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

// lstat does not follow links, so a dangling symbolic link counts as existing. The checks that
// nothing was left behind would therefore see one.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Directory iteration has no fixed order, so the names are sorted to let tests compare them with a
// literal list. A folder that cannot be opened throws and does not give an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The reader's side of DecryptIDFile: 260-byte buffers that start out full of
// a sentinel, so that any byte the module writes shows.
struct ReaderBuffers {
    // These arrays hold no terminating zero until a decryption writes one, so they may be read as
    // C strings only after a successful call.
    char tag[260], user[260], authPassword[260], privPassword[260];
    int32_t authProtocol = kSentinelCode;
    int32_t privProtocol = kSentinelCode;

    ReaderBuffers() {
        // The loop variable is a plain pointer, so sizeof would give the pointer's size. The
        // length 260 is therefore written out here and again in Untouched.
        for (char* buffer : {tag, user, authPassword, privPassword}) std::memset(buffer, kSentinel, 260);
    }
    // The buffers are not filled again before the call. After a successful read an object has to
    // be replaced by a new one before Untouched can say anything about a later call; after a
    // failed read it can be used again.
    bool Decrypt(const IdFileCipher& cipher, const std::string& path) {
        return cipher.DecryptIDFile(path.c_str(), tag, user, authPassword, privPassword, &authProtocol,
                                    &privProtocol);
    }
    // Each of the 260 bytes in each buffer has to be the sentinel still, and both codes too. A
    // single terminating zero for an empty text is enough to make this false, so even a module
    // that only cleared its outputs on failure would be noticed.
    bool Untouched() const {
        for (const char* buffer : {tag, user, authPassword, privPassword}) {
            if (std::count(buffer, buffer + 260, kSentinel) != 260) return false;
        }
        return authProtocol == kSentinelCode && privProtocol == kSentinelCode;
    }
};

class IdFileCipherTest : public ::testing::Test {
protected:
    // Caller mode 0 is a legacy caller, whose module name does not come from the configuration. A
    // failed ASSERT here keeps the test body from running, so a module that is not built shows as
    // one clear message and not as many failed reads.
    void SetUp() override {
        testing_support::CallAs(0);
        ASSERT_TRUE(cipher.canEncrypt() && cipher.canDecrypt()) << "the built cipher module loads";
    }
    // The caller mode outlives the fixture object, so it is put back for whichever test runs next.
    void TearDown() override { testing_support::CallAs(0); }

    // Points the machine-wide setting at a key file.
    static void SetKeyFileSetting(const std::string& path) {
        platform::RegistryKey key;
        // An ASSERT in a helper returns from the helper only. If the setting cannot be written,
        // the test is marked as failed but its body goes on with the earlier setting.
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kKeySettingKey, key),
                  platform::win32::kErrorSuccess);
        // A second call overwrites the value, which is how a test switches from one key file to
        // another while it runs.
        ASSERT_EQ(key.SetString("KeyFile", path), platform::win32::kErrorSuccess);
    }

    // A key file of `bytes` random-looking bytes with `mode`.
    std::string MakeKeyFile(const std::string& name, size_t bytes = kKeySize, mode_t mode = 0600) {
        // Distinct names give distinct keys.
        const size_t seed = std::hash<std::string>{}(name);
        // Byte i is byte i % 8 of the name's hash, XORed with the low byte of i * 131. For i = 9
        // that is hash byte 1 XOR 0x9B, since 9 * 131 = 1179 = 0x49B. The hash sets one name's key
        // apart from another's, and the product keeps the eight hash bytes from simply repeating.
        // Calling again with the same name in the same run gives the same key.
        std::string key(bytes, '\0');
        for (size_t i = 0; i < bytes; ++i) key[i] = static_cast<char>((seed >> (8 * (i % 8))) ^ (i * 131));
        const std::string path = dir.File(name);
        // The mode is set after the write, so that the umask cannot narrow it and a key meant to
        // be 0400 can still be filled first.
        WriteFile(path, key);
        ::chmod(path.c_str(), mode);
        return path;
    }

    // This is where the module keeps the per-user key while XDG_CONFIG_HOME has the fixture's
    // value. The function only builds the path; the first successful encryption without a KeyFile
    // setting creates the file.
    std::string DefaultKeyFile() const { return dir.File("config/discovery/IdFileCipher.key"); }

    testing_support::ScopedRegistry registry;
    testing_support::TempDir dir;
    // The value is a path inside dir, so dir has to be declared before this member. Members are
    // destroyed in reverse order, so the folder also outlasts the variable that points into it.
    ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
    // This loads before SetUp runs, and SetUp then checks that both functions were found. Tests
    // use this object for the raw pointer calls, while the store functions that take a caller find
    // the module for themselves.
    IdFileCipher cipher = IdFileCipher::LoadFile(kCipherModule);
};

// The name is a label for the trace in the round-trip test, but in
// FilesOfTheFirstProtocolCodesReadAsBefore it is also the fixture's file name.
struct RoundTripCase {
    const char* name;
    IdFileItems items;
};

TEST_F(IdFileCipherTest, TheSixItemsReadBackAsWritten) {
    // 254 bytes is the longest text accepted. With its terminating zero it takes 255 bytes of a
    // reader's 260.
    const std::string longest(254, 'q');
    // The rows use each authentication and privacy protocol at least once, then the extremes of
    // text length. The last row matters because lengths are counted in bytes: in UTF-8 the two
    // characters of its privacy password take six.
    const std::vector<RoundTripCase> cases = {
        {"MD5 without privacy", Items("alice", "md5-secret", "", snmp::kAuthHmacMd5, snmp::kPrivNone)},
        {"SHA without privacy", Items("bob", "sha-secret", "", snmp::kAuthHmacSha, snmp::kPrivNone)},
        {"MD5 with DES", Items("carol", "auth-1234", "des-5678", snmp::kAuthHmacMd5, snmp::kPrivCbcDes)},
        {"MD5 with AES", Items("dave", "auth-abcd", "aes-efgh", snmp::kAuthHmacMd5, snmp::kPrivCfbAes128)},
        {"SHA with DES", Items("erin", "auth-x", "des-y", snmp::kAuthHmacSha, snmp::kPrivCbcDes)},
        {"SHA with AES", Items("frank", "auth-p", "aes-q", snmp::kAuthHmacSha, snmp::kPrivCfbAes128)},
        {"SHA-224 with AES-192",
         Items("gina", "auth-224", "aes-192", snmp::kAuthHmacSha224, snmp::kPrivCfbAes192)},
        {"SHA-256 with AES-256",
         Items("hank", "auth-256", "aes-256", snmp::kAuthHmacSha256, snmp::kPrivCfbAes256)},
        {"SHA-384 without privacy", Items("ida", "auth-384", "", snmp::kAuthHmacSha384, snmp::kPrivNone)},
        {"SHA-512 with DES", Items("jay", "auth-512", "des-512", snmp::kAuthHmacSha512, snmp::kPrivCbcDes)},
        {"254-byte items", Items(std::string(254, 'u'), std::string(254, 'a'), std::string(254, 'p'),
                                 snmp::kAuthHmacSha, snmp::kPrivCfbAes128, longest)},
        {"empty texts", Items("", "", "", snmp::kAuthHmacMd5, snmp::kPrivNone, "")},
        {"non-ASCII texts",
         Items("jürgen", "pässwörd€", "秘密", snmp::kAuthHmacSha, snmp::kPrivCbcDes, "Tag é")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes to the same path, so from the second case on the encryption also
        // replaces a file, often with longer or shorter texts than before.
        const std::string path = dir.File("user.id");
        ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, c.items));
        const std::optional<IdFileItems> read = store::DecryptIdFile(testing_support::CurrentCaller(), path);
        // This has to be an ASSERT, because the next line dereferences the optional, which is
        // undefined when it is empty.
        ASSERT_TRUE(read.has_value());
        ExpectSameItems(*read, c.items);
    }
}

TEST_F(IdFileCipherTest, ARawReadWritesEachTextWithinTheLimit) {
    const std::string path = dir.File("user.id");
    ASSERT_TRUE(
        store::EncryptIdFile(testing_support::CurrentCaller(), path,
                             Items(std::string(254, 'u'), std::string(254, 'a'), std::string(254, 'p'),
                                   snmp::kAuthHmacSha, snmp::kPrivCfbAes128, std::string(254, 't'))));
    // DecryptIdFile hands back strings and cannot show what was written around them, so this test
    // reads into raw buffers.
    ReaderBuffers buffers;
    ASSERT_TRUE(buffers.Decrypt(cipher, path));
    for (const char* buffer : {buffers.tag, buffers.user, buffers.authPassword, buffers.privPassword}) {
        EXPECT_EQ(std::strlen(buffer), 254u);
        // The text fills indexes 0 to 253 and the zero sits at 254. Indexes 255 to 259 are the
        // five bytes that must still hold the sentinel.
        EXPECT_EQ(std::count(buffer + 255, buffer + 260, kSentinel), 5) << "nothing past byte 255";
    }
    EXPECT_EQ(buffers.authProtocol, snmp::kAuthHmacSha);
    EXPECT_EQ(buffers.privProtocol, snmp::kPrivCfbAes128);
}

TEST_F(IdFileCipherTest, AnItemOver254BytesIsRefusedAndNothingIsWritten) {
    // One byte over the limit, so that an off-by-one in the length check would show.
    const std::string tooLong(255, 'x');
    const IdFileItems good =
        Items("alice", "auth-secret", "priv-secret", snmp::kAuthHmacSha, snmp::kPrivCbcDes);
    // Pointers to members let one loop lengthen a single text at a time in a copy of good. Since
    // good itself encrypts, a refusal can only come from the text named in the trace.
    const std::vector<std::pair<const char*, std::string IdFileItems::*>> texts = {
        {"tag", &IdFileItems::tag},
        {"user", &IdFileItems::user},
        {"authentication password", &IdFileItems::authPassword},
        {"privacy password", &IdFileItems::privPassword},
    };
    // The refusal is tried on a path that has no file and on one that has, because the two can go
    // wrong differently: one may leave a partial file, the other may lose the old contents.
    const std::string existing = dir.File("existing.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), existing, good));
    const std::string before = ReadFile(existing);
    for (const auto& [name, member] : texts) {
        SCOPED_TRACE(name);
        IdFileItems items = good;
        items.*member = tooLong;
        const std::string fresh = dir.File("fresh.id");
        EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), fresh, items));
        EXPECT_FALSE(Exists(fresh));
        EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), existing, items));
        EXPECT_EQ(ReadFile(existing), before) << "the old file stays as it was";
    }
    // The config folder belongs in the list, since the first encryption made the per-user key
    // beneath it. A new entry of any other name means that a refused call left something on disk.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"config", "existing.id"}))
        << "no temporary file is left behind";
}

TEST_F(IdFileCipherTest, UnknownProtocolCodesAreRefused) {
    // Codes 1 and 1 together are accepted elsewhere in these tests, so the first three rows fail
    // on the authentication code, and {1, 0} and {1, 3} on the privacy code. The codes do not form
    // one unbroken range: 3 is refused as a privacy code.
    const std::vector<std::pair<int32_t, int32_t>> codes = {{0, 1}, {7, 1}, {-1, 1}, {1, 0},
                                                            {1, 3}, {2, 7}, {6, -1}};
    for (const auto& [auth, priv] : codes) {
        SCOPED_TRACE(std::to_string(auth) + "/" + std::to_string(priv));
        const std::string path = dir.File("codes.id");
        EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), path,
                                          Items("alice", "secret", "", auth, priv)));
        // The rows share one path, so this also shows that no row leaves a file for the next to
        // find.
        EXPECT_FALSE(Exists(path));
    }
}

// Files written before the SHA-2 and AES-192/256 codes existed (the module
// of that time wrote them under tests/store/fixtures/test-only.key) read as
// they did then.
TEST_F(IdFileCipherTest, FilesOfTheFirstProtocolCodesReadAsBefore) {
    const std::string fixtures = DISCOVERY_STORE_FIXTURES;
    const std::string key = dir.File("site.key");
    // The key is copied into the temporary folder so that its mode can be set without changing the
    // fixture in the source tree.
    WriteFile(key, ReadFile(fixtures + "/test-only.key"));
    ::chmod(key.c_str(), 0600);  // git does not keep the mode a key file needs
    SetKeyFileSetting(key);
    // A round trip would still pass if the file layout or the protocol code numbers changed,
    // because writer and reader would change together. These stored files would not read back
    // then, so they pin both down.
    const std::vector<RoundTripCase> cases = {
        {"md5-none.id", Items("maple", "maple-auth-pass", "", snmp::kAuthHmacMd5, snmp::kPrivNone)},
        {"sha-des.id",
         Items("birch", "birch-auth-pass", "birch-priv-pass", snmp::kAuthHmacSha, snmp::kPrivCbcDes)},
        {"sha-aes128.id", Items("cedar", "cedar-auth-pass", "cedar-priv-pass", snmp::kAuthHmacSha,
                                snmp::kPrivCfbAes128, "Tag 7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<IdFileItems> read =
            store::DecryptIdFile(testing_support::CurrentCaller(), fixtures + "/" + c.name);
        ASSERT_TRUE(read.has_value());
        ExpectSameItems(*read, c.items);
    }
}

TEST_F(IdFileCipherTest, NullPointersFailCleanly) {
    const std::string path = dir.File("user.id");
    int32_t auth = snmp::kAuthHmacMd5, priv = snmp::kPrivNone, reserved = 0;
    // The raw call is used with plain pointers because the overload that takes strings cannot
    // express a null item.
    struct EncryptCase {
        const char *path, *tag, *user, *authPassword, *privPassword;
        int32_t *auth, *priv;
    };
    const char* p = path.c_str();
    // Each of the seven rows has one null, in the order of the function's arguments. All else in a
    // row is valid, so the null alone explains the failure.
    const std::vector<EncryptCase> encrypts = {
        {nullptr, "MFP", "u", "a", "", &auth, &priv}, {p, nullptr, "u", "a", "", &auth, &priv},
        {p, "MFP", nullptr, "a", "", &auth, &priv},   {p, "MFP", "u", nullptr, "", &auth, &priv},
        {p, "MFP", "u", "a", nullptr, &auth, &priv},  {p, "MFP", "u", "a", "", nullptr, &priv},
        {p, "MFP", "u", "a", "", &auth, nullptr},
    };
    for (size_t i = 0; i < encrypts.size(); ++i) {
        SCOPED_TRACE(i);
        const EncryptCase& c = encrypts[i];
        // The reserved argument is given a real address here, so that it plays no part in these
        // failures.
        EXPECT_FALSE(cipher.EncryptIDFile(c.path, c.tag, c.user, c.authPassword, c.privPassword, c.auth,
                                          c.priv, &reserved));
        EXPECT_FALSE(Exists(path));
    }
    // The reserved argument is never read, so it may be null.
    ASSERT_TRUE(cipher.EncryptIDFile(p, "MFP", "u", "a", "", &auth, &priv, nullptr));

    // The file written just above exists and is readable, so each failure in this loop comes from
    // the one null pointer. The value of missing is the position of the argument that is left out.
    for (int missing = 0; missing < 7; ++missing) {
        SCOPED_TRACE(missing);
        ReaderBuffers b;
        EXPECT_FALSE(cipher.DecryptIDFile(
            missing == 0 ? nullptr : p, missing == 1 ? nullptr : b.tag, missing == 2 ? nullptr : b.user,
            missing == 3 ? nullptr : b.authPassword, missing == 4 ? nullptr : b.privPassword,
            missing == 5 ? nullptr : &b.authProtocol, missing == 6 ? nullptr : &b.privProtocol));
        // Arguments after the null one are valid, and those before it are too. None of them may be
        // filled, so the pointers have to be checked before the first output is written.
        EXPECT_TRUE(b.Untouched());
    }
}

TEST_F(IdFileCipherTest, EveryFlippedByteFailsAndFillsNothing) {
    const std::string path = dir.File("user.id");
    ASSERT_TRUE(store::EncryptIdFile(
        testing_support::CurrentCaller(), path,
        Items("alice", "auth-secret", "priv-secret", snmp::kAuthHmacSha, snmp::kPrivCfbAes128)));
    const std::string original = ReadFile(path);
    ASSERT_FALSE(original.empty());
    const std::string damaged = dir.File("damaged.id");
    for (size_t i = 0; i < original.size(); ++i) {
        // The masks flip the lowest bit, the highest bit and all eight: a byte 0x41 becomes 0x40,
        // 0xC1 and 0xBE. Each changes the byte whatever its value, so no round writes an undamaged
        // file by chance.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bytes = original;
            bytes[i] = static_cast<char>(bytes[i] ^ flip);
            WriteFile(damaged, bytes);
            ReaderBuffers buffers;
            // ASSERT stops at the first bad byte. With EXPECT, a module that checked nothing would
            // report three failures for each byte of the file.
            ASSERT_FALSE(buffers.Decrypt(cipher, damaged)) << "byte " << i << " flipped by " << int(flip);
            ASSERT_TRUE(buffers.Untouched()) << "byte " << i;
        }
    }
    // This control shows that the failures above came from the damage and not from a lost key or a
    // module that cannot read at all.
    ReaderBuffers buffers;
    EXPECT_TRUE(buffers.Decrypt(cipher, path)) << "the undamaged file still reads";
}

TEST_F(IdFileCipherTest, ATruncatedOrExtendedFileFailsAndFillsNothing) {
    const std::string path = dir.File("user.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path,
                                     Items("alice", "auth-secret", "", snmp::kAuthHmacMd5, snmp::kPrivNone)));
    const std::string original = ReadFile(path);
    const std::string damaged = dir.File("damaged.id");
    // The lengths run from 0, an empty file, to one byte short of the whole. The full length is
    // left out because that file is valid.
    for (size_t length = 0; length < original.size(); ++length) {
        WriteFile(damaged, original.substr(0, length));
        ReaderBuffers buffers;
        ASSERT_FALSE(buffers.Decrypt(cipher, damaged)) << "cut to " << length;
        ASSERT_TRUE(buffers.Untouched()) << "cut to " << length;
    }
    // The tails are a zero byte, a printable byte and a whole second copy of the file. The zero
    // needs the count constructor: a string made from the literal "\0" would be empty and would
    // leave the file undamaged.
    for (const std::string& tail : {std::string(1, '\0'), std::string("x"), original}) {
        WriteFile(damaged, original + tail);
        ReaderBuffers buffers;
        EXPECT_FALSE(buffers.Decrypt(cipher, damaged)) << tail.size() << " bytes more";
        EXPECT_TRUE(buffers.Untouched());
    }
}

TEST_F(IdFileCipherTest, NonFilesAndMissingFilesFail) {
    // Opening a FIFO for reading in the ordinary way waits for a writer. There is none here, so a
    // module that opened it like that would hang this test.
    ASSERT_EQ(::mkfifo(dir.File("fifo.id").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.id")));
    // The missing file, the FIFO, the folder and the empty path must all end in the same plain
    // failure, with no output filled.
    for (const std::string& path :
         {dir.File("missing.id"), dir.File("fifo.id"), dir.File("folder.id"), std::string("")}) {
        SCOPED_TRACE(path);
        ReaderBuffers buffers;
        EXPECT_FALSE(buffers.Decrypt(cipher, path));
        EXPECT_TRUE(buffers.Untouched());
    }
    EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("folder.id"),
                                      Items("u", "a", "", 1, 1)))
        << "a folder is not replaced";
    // The parent folder of an ID file is not made on demand, unlike the folder of the per-user
    // key, which encryption creates.
    EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("no-such-folder/user.id"),
                                      Items("u", "a", "", 1, 1)));
}

TEST_F(IdFileCipherTest, AFileOfAnotherKeyIsForeign) {
    const std::string path = dir.File("user.id");
    const IdFileItems items = Items("alice", "auth-secret", "", snmp::kAuthHmacMd5, snmp::kPrivNone);
    // No KeyFile setting has been made in this test yet, so this encryption creates the per-user
    // key and uses it.
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, items))
        << "with the per-user key";

    SetKeyFileSetting(MakeKeyFile("site.key"));
    ReaderBuffers buffers;
    // The file is intact and its own key is still in the config folder. It must fail even so,
    // because the module uses the configured key and does not try the per-user one afterwards.
    EXPECT_FALSE(buffers.Decrypt(cipher, path));
    EXPECT_TRUE(buffers.Untouched());

    // Written with the site key, it reads with the site key only.
    const std::string site = dir.File("site.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), site, items));
    EXPECT_TRUE(store::DecryptIdFile(testing_support::CurrentCaller(), site).has_value());
    SetKeyFileSetting(MakeKeyFile("other-site.key", kKeySize));
    EXPECT_FALSE(store::DecryptIdFile(testing_support::CurrentCaller(), site).has_value());
    // The setting goes back to the file made earlier, with its contents unchanged. That the ID
    // file reads again shows that the failure before came from the key alone.
    SetKeyFileSetting(dir.File("site.key"));
    const std::optional<IdFileItems> read = store::DecryptIdFile(testing_support::CurrentCaller(), site);
    ASSERT_TRUE(read.has_value());
    ExpectSameItems(*read, items);
}

TEST_F(IdFileCipherTest, ASiteKeyReadsFilesHandedOverToAnotherUser) {
    // Mode 0640 lets a group share the site key; OnlyAWholePrivateKeyFileIsAccepted has the modes
    // that go too far.
    SetKeyFileSetting(MakeKeyFile("site.key", kKeySize, 0640));
    const IdFileItems items = Items("alice", "auth-secret", "priv", snmp::kAuthHmacSha, snmp::kPrivCbcDes);
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("handed.id"), items));
    // From here to the end of the test the per-user folder is a different, empty one, so the read
    // can succeed only through the site key.
    ScopedEnv otherUser("XDG_CONFIG_HOME", dir.File("other-user"));
    const std::optional<IdFileItems> read =
        store::DecryptIdFile(testing_support::CurrentCaller(), dir.File("handed.id"));
    ASSERT_TRUE(read.has_value());
    ExpectSameItems(*read, items);
    // DefaultKeyFile always names the fixture's own config folder, whatever XDG_CONFIG_HOME says
    // now, so this looks at what the encryption above left there.
    EXPECT_FALSE(Exists(DefaultKeyFile())) << "no per-user key while the setting names one";
}

TEST_F(IdFileCipherTest, WithoutAKeyFileNothingDecrypts) {
    const std::string path = dir.File("user.id");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path,
                                     Items("alice", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone)));
    // This makes sure that the encryption did create the key, so that removing it below means
    // something.
    ASSERT_TRUE(Exists(DefaultKeyFile()));

    ASSERT_TRUE(std::filesystem::remove(DefaultKeyFile()));
    // The same buffers serve both failed reads, which works because the first must leave them full
    // of the sentinel.
    ReaderBuffers buffers;
    EXPECT_FALSE(buffers.Decrypt(cipher, path));
    EXPECT_TRUE(buffers.Untouched());
    EXPECT_FALSE(Exists(DefaultKeyFile())) << "a decryption never creates a key";

    // A configured key differs from the per-user one in this: encryption creates the per-user file
    // when it is missing, but not a configured one. If a mistyped path made a new key, files would
    // be written that holders of the intended key could not read.
    SetKeyFileSetting(dir.File("missing-site.key"));
    EXPECT_FALSE(buffers.Decrypt(cipher, path));
    EXPECT_TRUE(buffers.Untouched());
    EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("other.id"),
                                      Items("u", "a", "", 1, 1)))
        << "a configured key file is not created";
    EXPECT_FALSE(Exists(dir.File("missing-site.key")));
    EXPECT_FALSE(Exists(dir.File("other.id")));
}

TEST_F(IdFileCipherTest, FilesAndCreatedKeysAreTheOwnersOnly) {
    // With umask 0 a file keeps exactly the mode it is created with: one opened with 0666 stays
    // 0666, where the common 022 would hide that as 0644.
    const mode_t previous = ::umask(0);  // nothing may depend on the caller's umask
    const std::string path = dir.File("user.id");
    // The result is stored and asserted only after the umask is back. An ASSERT here would return
    // early on failure and leave the whole test process with umask 0.
    const bool written =
        store::EncryptIdFile(testing_support::CurrentCaller(), path,
                             Items("alice", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone));
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(DefaultKeyFile()), 0600u);
    // The folder made for the key is private too, since anyone able to write in it could swap the
    // key file.
    EXPECT_EQ(ModeOf(dir.File("config/discovery")), 0700u);
    EXPECT_EQ(ReadFile(DefaultKeyFile()).size(), kKeySize);

    // A replaced file is 0600 too, whatever the old one was.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    // The old file was just opened up to 0644. Copying its mode, or writing into it in place,
    // would keep that and fail the check below.
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path,
                                     Items("bob", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone)));
    EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(IdFileCipherTest, AnExistingFileIsReplacedWhole) {
    const std::string path = dir.File("user.id");
    // The two sets differ in all six items, so anything left of the first would show in the
    // comparison.
    const IdFileItems first =
        Items("alice", "first-auth", "first-priv", snmp::kAuthHmacMd5, snmp::kPrivCbcDes);
    const IdFileItems second = Items("bob", "second-auth", "", snmp::kAuthHmacSha, snmp::kPrivNone, "OTHER");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, first));
    const std::string firstBytes = ReadFile(path);
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, second));
    std::optional<IdFileItems> read = store::DecryptIdFile(testing_support::CurrentCaller(), path);
    ASSERT_TRUE(read.has_value());
    ExpectSameItems(*read, second);

    // Encryption that fails after the key is at hand (unusable key) leaves the
    // old file as it was.
    const std::string secondBytes = ReadFile(path);
    EXPECT_NE(secondBytes, firstBytes) << "a fresh nonce each time";
    // A key of 31 bytes makes the encryption fail although the items and the path are good, so the
    // old file is at risk only from the failure itself.
    SetKeyFileSetting(MakeKeyFile("short.key", kKeySize - 1));
    EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), path, first));
    EXPECT_EQ(ReadFile(path), secondBytes);
    // The list is sorted: the config folder with the per-user key, the short key and the ID file.
    // A temporary file left by the failed call would appear as a fourth entry.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"config", "short.key", "user.id"}));
}

// The accepted value is what both encryption and decryption have to return, so neither may be
// laxer about the key than the other.
struct KeyFileCase {
    const char* name;
    size_t size;
    mode_t mode;
    bool accepted;
};

TEST_F(IdFileCipherTest, OnlyAWholePrivateKeyFileIsAccepted) {
    // Of the modes tried, the owner's access and reading by the group are allowed, while writing
    // by the group or any access for others is refused. The size has to match exactly, and a
    // longer file is not cut to fit.
    const std::vector<KeyFileCase> cases = {
        {"owner read-write", kKeySize, 0600, true},
        {"owner read-only", kKeySize, 0400, true},
        {"group may read", kKeySize, 0640, true},
        {"others may read", kKeySize, 0644, false},
        {"others may write", kKeySize, 0602, false},
        {"group may write", kKeySize, 0660, false},
        {"one byte short", kKeySize - 1, 0600, false},
        {"one byte long", kKeySize + 1, 0600, false},
        {"empty", 0, 0600, false},
    };
    const IdFileItems items = Items("alice", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running index gives each case a new file. Writing again over the 0400 key of the
        // second case would fail for an ordinary user.
        const std::string key = MakeKeyFile("key" + std::to_string(index++), c.size, c.mode);
        SetKeyFileSetting(key);
        const std::string path = dir.File("user.id");
        // The file of the case before has to go, or a refused encryption would leave it there for
        // the decryption to find. Removing a path that does not exist only returns false.
        std::filesystem::remove(path);
        EXPECT_EQ(store::EncryptIdFile(testing_support::CurrentCaller(), path, items), c.accepted);
        EXPECT_EQ(store::DecryptIdFile(testing_support::CurrentCaller(), path).has_value(), c.accepted);
    }
    // As with ID files, a FIFO used as the key would block a plain open for reading, so the module
    // has to recognise it without waiting.
    ASSERT_EQ(::mkfifo(dir.File("fifo.key").c_str(), 0600), 0);
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("folder.key")));
    for (const char* name : {"fifo.key", "folder.key"}) {
        SCOPED_TRACE(name);
        SetKeyFileSetting(dir.File(name));
        EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("other.id"), items));
        EXPECT_FALSE(Exists(dir.File("other.id")));
    }
}

TEST_F(IdFileCipherTest, AnUnusableDefaultKeyIsNotReplaced) {
    ASSERT_TRUE(std::filesystem::create_directories(dir.File("config/discovery")));
    // The size is right and only the mode, set next, is wrong. That separates a key that exists
    // but is refused from one that is missing, which encryption would create.
    WriteFile(DefaultKeyFile(), std::string(kKeySize, 'k'));
    ASSERT_EQ(::chmod(DefaultKeyFile().c_str(), 0644), 0);
    EXPECT_FALSE(store::EncryptIdFile(testing_support::CurrentCaller(), dir.File("user.id"),
                                      Items("u", "a", "", 1, 1)));
    EXPECT_EQ(ReadFile(DefaultKeyFile()), std::string(kKeySize, 'k')) << "a key in use is never overwritten";
    // The mode is not repaired either: the module leaves the file wholly to its owner.
    EXPECT_EQ(ModeOf(DefaultKeyFile()), 0644u);
}

TEST_F(IdFileCipherTest, ProcessesRacingForTheFirstKeyEndWithOne) {
    constexpr int kWriters = 8;
    // Nothing is ever written to this pipe. Each child blocks reading from it until the last write
    // end closes, so the children reach the missing key at nearly the same moment.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child first closes its own copy of the write end. If it kept it, the pipe would
        // never reach its end and the child would wait for itself forever.
        if (pid == 0) {
            ::close(gate[1]);
            char ignored;
            while (::read(gate[0], &ignored, 1) > 0) {
            }  // all start when the gate closes
            // The child leaves through _exit, which runs no destructors and no test framework
            // code. A normal return would remove the temporary folder that the parent and the
            // other children still use. The exit status carries the result: 0 for a written file,
            // 1 for a refusal.
            const IdFileItems items =
                Items("user" + std::to_string(i), "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone);
            ::_exit(store::EncryptIdFile(testing_support::CurrentCaller(),
                                         dir.File("racer" + std::to_string(i) + ".id"), items)
                        ? 0
                        : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // All children must have ended before the files are read. The status is decoded only if the
    // child exited normally, so one killed by a signal counts as a failure too.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int i = 0; i < kWriters; ++i) {
        SCOPED_TRACE(i);
        // If two children had each created a key, one of them would have replaced the other's, and
        // files written with the lost key would fail here.
        const std::optional<IdFileItems> read = store::DecryptIdFile(
            testing_support::CurrentCaller(), dir.File("racer" + std::to_string(i) + ".id"));
        ASSERT_TRUE(read.has_value()) << "every writer used the one key";
        EXPECT_EQ(read->user, "user" + std::to_string(i));
    }
    // The children that lost the race must also have cleaned up: a leftover temporary key would be
    // a second entry.
    EXPECT_EQ(FolderEntries(dir.File("config/discovery")), std::vector<std::string>{"IdFileCipher.key"});
}

TEST_F(IdFileCipherTest, WindowsStylePathsReachTheSameFile) {
    ASSERT_TRUE(std::filesystem::create_directory(dir.File("ids")));
    std::string windowsPath = dir.File("ids\\user.id");
    const IdFileItems items = Items("alice", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone);
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), windowsPath, items));
    EXPECT_TRUE(Exists(dir.File("ids/user.id")));
    EXPECT_TRUE(store::DecryptIdFile(testing_support::CurrentCaller(), dir.File("ids/user.id")).has_value());
}

TEST_F(IdFileCipherTest, TheFileHoldsNoItemInTheClear) {
    const std::string path = dir.File("user.id");
    // The texts are long so that finding one by chance in encrypted bytes is out of the question.
    // A one-letter text could well turn up by accident, and an empty one is found in any string.
    const IdFileItems items = Items("distinctive-user", "distinctive-auth", "distinctive-priv",
                                    snmp::kAuthHmacSha, snmp::kPrivCbcDes, "distinctive-tag");
    ASSERT_TRUE(store::EncryptIdFile(testing_support::CurrentCaller(), path, items));
    const std::string bytes = ReadFile(path);
    for (const std::string& text : {items.tag, items.user, items.authPassword, items.privPassword})
        EXPECT_EQ(bytes.find(text), std::string::npos) << text;
    const std::string shortPasswords = dir.File("short.id");
    ASSERT_TRUE(
        store::EncryptIdFile(testing_support::CurrentCaller(), shortPasswords, Items("u", "a", "", 1, 1)));
    // The texts of the first file add up to 63 bytes and those of this one, with the default tag,
    // to 5, yet the files must be equally large.
    EXPECT_EQ(ReadFile(shortPasswords).size(), bytes.size()) << "the size tells nothing of the lengths";
}

// Which module file a caller gets.
class CipherModuleNameTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The model is a single instance shared by the whole process, so it is reset both before and
    // after each test to keep one test's configuration out of the next.
    static void Reset() { testing_support::ResetSharedCallState(); }
    static LDDM::CDiscoveryModule& model() { return *LDDM::CDiscoveryModule::GetInstance(); }
    // This leaves the caller set to the configured one. A test that wants another mode has to call
    // CallAs after Configure, not before.
    static void Configure(const char* languageLibrary, std::optional<int32_t> blowfish) {
        testing_support::CallAs(caller::kConfiguredCaller);
        model().m_strLangDllPath = languageLibrary;
        // Clearing the map first removes the id of the case before, so a nullopt argument really
        // means that there is no BLOWFISH entry.
        model().m_genericResIDs.m_map.RemoveAll();
        if (blowfish) model().m_genericResIDs.SetAt("BLOWFISH", *blowfish);
    }

    testing_support::ScopedRegistry registry;
    testing_support::TempDir dir;
    ScopedEnv config{"XDG_CONFIG_HOME", dir.File("config")};
};

// An expected value of nullopt means that no module name is found at all, which differs from a
// name whose module cannot be loaded.
struct NameCase {
    const char* name;
    int32_t callerMode;
    const char* languageLibrary;
    std::optional<int32_t> blowfish;
    std::optional<std::string> expected;
};

TEST_F(CipherModuleNameTest, FollowsTheCallerMode) {
    // The name has 14 + 286 = 300 characters. The expected result is its first 255: the 14 letters
    // and then 241 times x.
    const std::string longName = "LongCipherName" + std::string(286, 'x');
    // String 224 appears in two roles. A legacy caller gets IdFileCipher.so from it, while a
    // configured caller whose BLOWFISH id is 224 gets TestPlainModule.so, because the same id is
    // then looked up in the configured language library.
    const std::vector<NameCase> cases = {
        {"legacy caller: string 224", 0, "", std::nullopt, "IdFileCipher.so"},
        {"legacy caller 163 ignores the configuration", 163, "TestCipherNames.so", 501, "IdFileCipher.so"},
        {"configured: the string of the BLOWFISH id", caller::kConfiguredCaller, "TestCipherNames.so", 501,
         "IdFileCipher.so"},
        {"configured: BLOWFISH naming 224 reads the configured library", caller::kConfiguredCaller,
         "TestCipherNames.so", 224, "TestPlainModule.so"},
        {"configured without BLOWFISH", caller::kConfiguredCaller, "TestCipherNames.so", std::nullopt,
         std::nullopt},
        {"configured: BLOWFISH names a missing string", caller::kConfiguredCaller, "TestCipherNames.so", 999,
         std::nullopt},
        {"configured without a language library", caller::kConfiguredCaller, "", 501, std::nullopt},
        {"configured: names are read up to 255 characters", caller::kConfiguredCaller, "TestCipherNames.so",
         502, longName.substr(0, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.languageLibrary, c.blowfish);
        // This has to follow Configure, which switches to the configured caller in order to set up
        // the model.
        testing_support::CallAs(c.callerMode);
        EXPECT_EQ(store::CipherModuleName(testing_support::CurrentCaller()), c.expected);
    }
}

TEST_F(CipherModuleNameTest, EveryCallGoesThroughTheNamedModule) {
    const std::string path = dir.File("user.id");
    const IdFileItems items = Items("alice", "auth", "", snmp::kAuthHmacMd5, snmp::kPrivNone);
    struct Case {
        const char* name;
        std::optional<int32_t> blowfish;
        bool works;
    };
    // The working case has to stay last: the next case would delete its file, and the legacy read
    // after the loop needs it.
    const std::vector<Case> cases = {
        {"a module without the functions", 224, false},
        {"no BLOWFISH id", std::nullopt, false},
        {"a name too long to load", 502, false},
        {"the cipher module", 501, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        Configure("TestCipherNames.so", c.blowfish);
        EXPECT_EQ(store::EncryptIdFile(testing_support::CurrentCaller(), path, items), c.works);
        EXPECT_EQ(Exists(path), c.works);
        int32_t auth = 1, priv = 1, reserved = 0;
        // On success this replaces the file just written by the call above, so the raw read below
        // sees these items.
        EXPECT_EQ(store::EncryptIDFile(testing_support::CurrentCaller(), path.c_str(), "MFP", "u", "a", "",
                                       &auth, &priv, &reserved),
                  c.works);
        ReaderBuffers buffers;
        EXPECT_EQ(store::DecryptIDFile(testing_support::CurrentCaller(), path.c_str(), buffers.tag,
                                       buffers.user, buffers.authPassword, buffers.privPassword,
                                       &buffers.authProtocol, &buffers.privProtocol),
                  c.works);
        // Success and filled buffers go together in both directions: a failed call must fill
        // nothing, and a successful one must have written something.
        EXPECT_EQ(buffers.Untouched(), !c.works);
        EXPECT_EQ(store::DecryptIdFile(testing_support::CurrentCaller(), path).has_value(), c.works);
        // The held object must agree with the free functions, so a caller that loads the module
        // once gets the same outcome as one that names itself in each call.
        const IdFileCipher held = IdFileCipher::Load(testing_support::CurrentCaller());
        EXPECT_EQ(held.canEncrypt() && held.canDecrypt(), c.works);
    }
    testing_support::CallAs(0);
    EXPECT_TRUE(store::DecryptIdFile(testing_support::CurrentCaller(), path).has_value())
        << "a legacy caller's module reads what was written";
}

TEST(IdFileCipherModule, AModuleWithoutTheFunctionsFailsEveryCall) {
    // One module loads but lacks both functions, and the other does not load at all. Every call
    // has to return failure in both states, without calling through a function pointer that was
    // not found.
    const std::vector<std::pair<const char*, bool>> modules = {{"TestPlainModule.so", true},
                                                               {"NoSuchCipher.so", false}};
    testing_support::TempDir dir;
    for (const auto& [name, loads] : modules) {
        SCOPED_TRACE(name);
        const IdFileCipher cipher = IdFileCipher::LoadFile(name);
        EXPECT_EQ(cipher.loaded(), loads);
        EXPECT_FALSE(cipher.canEncrypt());
        EXPECT_FALSE(cipher.canDecrypt());
        EXPECT_FALSE(cipher.Encrypt(dir.File("user.id"), Items("u", "a", "", 1, 1)));
        EXPECT_FALSE(cipher.Decrypt(dir.File("user.id")).has_value());
        ReaderBuffers buffers;
        EXPECT_FALSE(buffers.Decrypt(cipher, dir.File("user.id")));
    }
}

TEST(IdFileCipherModule, ExportsExactlyItsTwoFunctions) {
    const std::vector<std::pair<std::string, std::set<std::string>>> modules = {
        {"IdFileCipher.so", {"DecryptIDFile", "EncryptIDFile"}},
        {"SnmpV3Support.so", {"SnmpV3SupportedProtocols"}},
    };
    // The sets are compared whole, so a helper that becomes visible by mistake fails this test
    // just as a missing function does.
    for (const auto& [module, expected] : modules) {
        SCOPED_TRACE(module);
        // The -D option lists the dynamic symbols, which are the ones a loader can look up, and
        // --defined-only leaves out those the module merely imports.
        const testing_support::ProcessResult nm = testing_support::RunProgram(
            NM_PROGRAM,
            {"-D", "--defined-only", "--format=posix", testing_support::BuildBinFolder() + "/" + module});
        ASSERT_EQ(nm.exitCode, 0) << nm.err;
        std::set<std::string> names;
        std::istringstream lines(nm.out);
        // In the posix format a line starts with the symbol's name, followed by a space and its
        // type, so the text up to the first space is the name.
        for (std::string line; std::getline(lines, line);) names.insert(line.substr(0, line.find(' ')));
        EXPECT_EQ(names, expected) << nm.out;
    }
}

TEST(IdFileCipherModule, ItemsWithAZeroByteAreRefusedNotCut) {
    testing_support::ScopedRegistry registry;
    testing_support::TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("config"));
    const IdFileCipher cipher = IdFileCipher::LoadFile(kCipherModule);
    // The explicit length of 9 keeps the zero and the four letters after it; without it the string
    // would end at "pass". Passed on as a C string it would be cut at the same place, and the file
    // would hold a password other than the one given.
    IdFileItems items = Items("alice", std::string("pass\0word", 9), "", 1, 1);
    EXPECT_FALSE(cipher.Encrypt(dir.File("user.id"), items));
    EXPECT_FALSE(Exists(dir.File("user.id")));
}

TEST(SnmpV3SupportModule, ReportsTheProtocolsOfTheProtocolCodes) {
    const platform::LoadedModule module = platform::LoadedModule::Load("SnmpV3Support.so");
    ASSERT_TRUE(module);
    // The cast is unchecked: this signature has to match the exported function by hand. The
    // pointer is valid only while the module object above stays loaded.
    auto protocols = reinterpret_cast<const char* (*)()>(module.Symbol("SnmpV3SupportedProtocols"));
    ASSERT_NE(protocols, nullptr);
    // The names, in code order, as the language library shows them.
    const caller::LanguageLibrary language =
        caller::LanguageLibrary::LoadFile(caller::kDefaultLanguageLibrary);
    ASSERT_TRUE(language);
    // MD5, SHA, SHA-224, SHA-256, SHA-384, SHA-512
    const std::vector<unsigned> authNames = {207, 208, 311, 312, 313, 314};
    // none, DES, AES-128, AES-192, AES-256
    const std::vector<unsigned> privNames = {209, 210, 310, 315, 316};
    // The comma goes in front of each name except the first, which is known by the list still
    // being empty, so no comma trails at the end.
    auto join = [&](const std::vector<unsigned>& ids) {
        std::string list;
        for (unsigned id : ids) list += (list.empty() ? "" : ",") + language.String(id);
        return list;
    };
    // The result has the form auth:A,B;priv:C,D. A protocol added to the module needs its string
    // id in the matching list above, in code order, or the texts differ.
    std::string expected = "auth:" + join(authNames) + ";priv:" + join(privNames);
    std::string reported = protocols();
    auto lower = [](std::string text) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char can have.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    EXPECT_EQ(lower(reported), lower(expected));
    // Both sides are char pointers, so this compares addresses and not text: two calls must return
    // the same lasting buffer and not build a new one.
    EXPECT_EQ(protocols(), protocols()) << "one lasting text";
}

TEST(IdFileSecrets, WipingClearsTheWholeBuffer) {
    // Forty characters do not fit in the small buffer inside the usual string object, so the text
    // lies in separate memory whose address can be remembered.
    std::string secret(40, 's');
    const char* memory = secret.data();
    const size_t capacity = secret.capacity();
    // Shrinking writes a zero at index 10 but leaves the characters after it in place. A wipe that
    // covered only the current length would miss them.
    secret.resize(10);  // what was past the end is still in the buffer
    store::WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    // This must hold before the next line reads through the saved pointer: had the string let its
    // buffer go, the pointer would dangle.
    ASSERT_EQ(secret.data(), memory) << "the buffer is kept, so it can be inspected";
    EXPECT_EQ(std::count(memory, memory + capacity, '\0'), static_cast<long>(capacity));
}

TEST(IdFileSecrets, AssigningOverItemsWipesTheOldPasswords) {
    IdFileItems items = Items("alice", std::string(40, 'a'), std::string(40, 'p'), 1, 2);
    // The replacement is const, so the assignment below copies. A move could hand over the other
    // object's buffer, and the addresses checked afterwards would no longer match.
    const IdFileItems replacement = Items("bob", "new", "", 2, 1);
    const char* auth = items.authPassword.data();
    const char* priv = items.privPassword.data();
    items = replacement;
    ASSERT_EQ(items.authPassword.data(), auth) << "the buffer is reused, so it can be inspected";
    ASSERT_EQ(items.privPassword.data(), priv);
    EXPECT_EQ(items.authPassword, "new");
    // The new text takes indexes 0 to 2, which leaves 40 - 3 = 37 bytes that must be zero. An
    // ordinary string assignment would clear only index 3 and leave the old letters after it.
    EXPECT_EQ(std::count(auth + 3, auth + 40, '\0'), 37) << "nothing of the old password is left";
    // The new privacy password is empty, so the whole length of the old one has to be zero.
    EXPECT_EQ(std::count(priv, priv + 40, '\0'), 40);
    EXPECT_EQ(items.user, "bob");
}

TEST(IdFileMessages, AFailedEncryptionIsReportedAsAnError) {
    testing_support::MessageBoxRecorder messages;
    // Only the address of this variable matters: it serves as an owner that can be told apart from
    // null.
    int dialog = 0;
    store::ReportIdFileNotGenerated(&dialog);
    store::ReportIdFileNotGenerated();
    ASSERT_EQ(messages.shown().size(), 2u);
    for (const auto& shown : messages.shown()) {
        EXPECT_EQ(shown.text, "Unable to Generate IDFIle");
        EXPECT_EQ(shown.caption, "Error");
        // The type packs the icon and the buttons into one number, so each part is masked out
        // before it is compared.
        EXPECT_EQ(shown.type & platform::kMbIconMask, platform::kMbIconError);
        EXPECT_EQ(shown.type & platform::kMbButtonMask, platform::kMbOk);
    }
    EXPECT_EQ(messages.shown()[0].owner, &dialog);
    // The call without an argument reports with no owner, and the order of the recorded boxes
    // follows the order of the calls.
    EXPECT_EQ(messages.shown()[1].owner, nullptr);
}

}  // namespace
