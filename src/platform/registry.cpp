/*
 * Keeps a Windows-style registry in SQLite, one database file for each hive, with keys as rows
 * that point to their parent row and values as rows that point to their key. An open RegistryKey
 * holds no connection, only its hive and path: each operation opens a Connection, begins a
 * transaction, walks the path down from the root and closes again. A write lasts only if it
 * reaches Commit, because the Connection's destructor rolls back an open transaction. Results are
 * Win32 codes; the cause of a store failure is kept beside them, per thread, in lastFault.
 */
#include "platform/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/user_paths.h"
#include "platform/win32_errors.h"

namespace platform {

namespace {

using namespace win32;

// Both limits are compared with std::string sizes, so they count bytes, not characters: a key name
// of 200 two-byte letters has 400 and is refused.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;
// How long a connection keeps retrying a lock that another one holds before SQLite answers
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 15000;

// Two constraints carry the code below: UNIQUE(parent, name) makes CreateKey's INSERT OR IGNORE
// skip a key that is there, and PRIMARY KEY(key_id, name) is the conflict that SetValue turns into
// an update. NOCASE makes names match without case, for ASCII letters only. No foreign keys tie
// the tables, so a delete must remove subkeys and values itself. seq holds the order in which
// values are listed.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  id INTEGER PRIMARY KEY,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS registry_values("
    "  key_id INTEGER NOT NULL,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  seq INTEGER NOT NULL,"
    "  PRIMARY KEY(key_id, name));";

// The root has no row of its own. SQLite numbers the rows of a new table from 1, so 0 is free to
// stand as the parent of the top-level keys.
constexpr int64_t kRootId = 0;

// Empty parts are dropped, so leading, trailing and doubled separators make no difference:
// "\Software\\App\" gives "Software" and "App". An empty path gives no parts, which means the
// root.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With "A\B", start goes 0, 2, 4 and the loop ends since 4 > 3. After a trailing separator
    // start equals the size, the search finds nothing, and the empty rest is skipped.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Undoes SplitPath in a uniform spelling, without stray separators. The parts must not be empty,
// as SplitPath ensures: an empty first part would lose its separator.
std::string JoinPath(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += '\\';
        joined += part;
    }
    return joined;
}

// The low byte of an extended SQLite code is its primary code: 266 (SQLITE_IOERR_READ) & 0xFF is
// 10, SQLITE_IOERR. Whatever has no case here, a lock timeout included, becomes kErrorRegistryIo.
uint32_t MapSqliteError(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW:
            return kErrorSuccess;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return kErrorAccessDenied;
        case SQLITE_NOMEM:
            return kErrorOutOfMemory;
        default:
            return kErrorRegistryIo;
    }
}

// Creates the folder of a database file (and its parents) if needed. The
// current user's store holds private settings, so its folders are private.
bool EnsureFolder(const std::string& file, mode_t mode) {
    return MakeDirectories(ParentFolder(file), mode);
}

// Each thread sees only its own faults. A later success does not reset the fault; it stays until
// the next one replaces it or ClearRegistryStoreFault is called, so clear it before an operation
// whose outcome is to be explained.
thread_local std::optional<RegistryStoreFault> lastFault;

void RecordFault(RegistryHive hive, const std::string& path, bool writing, std::string cause) {
    lastFault = RegistryStoreFault{hive, path, writing, std::move(cause)};
}

// Why this user cannot write the store: the file or its folder is not
// writable (SQLite writes its journal beside the database); nullopt when both
// are.
std::optional<std::string> NotWritableCause(const std::string& path) {
    // The file comes first, so its own cause wins over that of the folder, and only a folder's
    // cause has the folder's name added.
    for (const std::string& target : {path, ParentFolder(path)}) {
        if (::access(target.c_str(), W_OK) != 0) {
            const std::string cause = std::strerror(errno);
            return target == path ? cause : cause + " (the folder " + target + ")";
        }
    }
    return std::nullopt;
}

// What a failed SQLite call means for the store file, in words for the user.
std::string SqliteCause(sqlite3* db, int rc, const std::string& path) {
    // Copied at once, because the text belongs to the connection and a later call on it may
    // replace it. Without a connection only the general text for the code is available.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
            return "not a registry store (" + message + ")";
        case SQLITE_CORRUPT:
            return "the store is damaged (" + message + ")";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "another process keeps the store locked (" + message + ")";
        case SQLITE_READONLY:
            // SQLite only says that the store is read-only; the file system can tell whether the
            // file or its folder is the reason.
            return NotWritableCause(path).value_or("the store opened read-only");
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            // SQLite keeps the system's error number for these two only.
            if (const int error = db ? sqlite3_system_errno(db) : 0; error != 0) return std::strerror(error);
            // Without a system error number SQLite's own message has to do.
            break;
        default:
            break;
    }
    return message;
}

// Owns one prepared statement. When preparing fails, stmt_ stays null: SQLite then answers Step
// with SQLITE_MISUSE and ignores the finalize, so a caller that does not ask ok() still sees a
// failure at Step. A Statement must be gone before its Connection closes, which declaring it after
// the Connection ensures.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }

    void Bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    // The length is passed because a view need not end in a zero, and SQLITE_TRANSIENT makes
    // SQLite take its own copy, so the text may go away before Step.
    void Bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // A null pointer would bind SQL NULL, which the NOT NULL data column refuses. An empty value
    // therefore passes the address of an empty literal with length 0.
    void BindBlob(int index, const uint8_t* data, uint32_t size) {
        sqlite3_bind_blob(stmt_, index, size ? data : reinterpret_cast<const uint8_t*>(""),
                          static_cast<int>(size), SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(stmt_); }
    // Result columns count from 0, while the parameters of Bind count from 1.
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    // The text is fetched before its size, since fetching may convert it and the size must be that
    // of the converted form. Using the size keeps zero bytes inside the text.
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
                    : std::string();
    }
    // SQLite returns a null pointer for a blob of length 0, so an empty value comes back as an
    // empty vector.
    std::vector<uint8_t> Blob(int column) const {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
        const int size = sqlite3_column_bytes(stmt_, column);
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

// One connection for one operation. Reading never creates a database: a
// store that does not exist yet simply has no keys.
class Connection {
public:
    // Only works out the path; nothing is opened before Begin. The path is looked up anew for each
    // connection, so a changed environment variable also redirects keys that are already open.
    Connection(RegistryHive hive, RegistryAccess access)
        : hive_(hive), writing_(access == RegistryAccess::Write), path_(RegistryDatabasePath(hive)) {}
    // Undoes whatever was not committed, so any early return from a write leaves the store's
    // contents as they were. Closing a null handle does nothing.
    ~Connection() {
        if (db_ && inTransaction_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // kErrorSuccess, or kErrorFileNotFound for a store that does not exist
    // when reading, or the access/IO error. Every failure but a missing store
    // is recorded as the thread's store fault.
    uint32_t Begin() {
        // Decides the modes of what a write creates: 0700 and 0600 for the current user's store,
        // 0755 and 0644 for the machine's, which other users may read.
        const bool privateStore = hive_ == RegistryHive::CurrentUser;
        if (!writing_) {
            if (::access(path_.c_str(), F_OK) != 0) {
                // A folder that cannot be searched hides whether the store
                // is there; the result stays "not found", the fault says why.
                if (errno != ENOENT && errno != ENOTDIR) Fault(std::strerror(errno));
                return kErrorFileNotFound;
            }
            // A failed open usually still leaves a handle in db_: Failed takes the message from it
            // and the destructor closes it.
            if (int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); rc != SQLITE_OK)
                return Failed(rc);
        } else {
            // Cleared so that a number left by an earlier call is not reported as the cause.
            errno = 0;
            if (!EnsureFolder(path_, privateStore ? 0700 : 0755)) {
                // errno stays 0 when a part of the path is there but no folder.
                Fault("cannot make the folder " + ParentFolder(path_) + ": " +
                      std::strerror(errno ? errno : ENOTDIR));
                return kErrorAccessDenied;
            }
            // Asked before the open, because the open creates the file. Only a file that was
            // missing gets its mode set below; an existing one keeps the mode it has.
            const bool existed = ::access(path_.c_str(), F_OK) == 0;
            if (int rc =
                    sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
                rc != SQLITE_OK)
                return Failed(rc);
            if (!existed) ::chmod(path_.c_str(), privateStore ? 0600 : 0644);
        }
        // Set before the first statement, so that waiting for a lock already applies to BEGIN.
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // IMMEDIATE takes the write lock at the start, so writers queue here. With a plain BEGIN
        // two writers could both read first and then block each other when they turn to writing. A
        // reader's plain BEGIN takes no lock until its first query.
        if (int rc = sqlite3_exec(db_, writing_ ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
            rc != SQLITE_OK)
            return Failed(rc);
        inTransaction_ = true;
        if (writing_) {
            // Runs inside the transaction, so the tables of a new store become visible together
            // with the first committed write, or not at all.
            if (int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK)
                return Failed(rc);
        } else if (uint32_t rc = CheckSchema(); rc != kErrorSuccess) {
            return rc;
        }
        return kErrorSuccess;
    }

    // After a failed COMMIT the flag stays set, so the destructor still rolls back.
    uint32_t Commit() {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) inTransaction_ = false;
        return rc == SQLITE_OK ? kErrorSuccess : Failed(rc);
    }

    // The result of a piece of work on the open store: a failure of the store
    // itself (not a missing key or value) is recorded as the fault.
    uint32_t Checked(uint32_t rc) {
        // These are the codes MapSqliteError gives for failures. A missing or deleted key or value
        // is an ordinary answer and leaves the fault alone.
        if (rc == kErrorRegistryIo || rc == kErrorAccessDenied || rc == kErrorOutOfMemory) {
            // The Win32 code has lost the detail, so it is fetched again from the connection's
            // last error.
            const int sqliteRc = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
            Fault(SqliteCause(db_, sqliteRc, path_));
        }
        return rc;
    }

    sqlite3* db() const { return db_; }

    // The id of the key at `parts`, or nothing when some component is missing.
    std::optional<int64_t> FindKey(const std::vector<std::string>& parts) {
        // Starts at the root and goes down one part at a time, each id found being the parent for
        // the next: "Software" under 0 may give 1, then "App" under 1 gives 2. Without parts the
        // root's id is the answer.
        int64_t id = kRootId;
        Statement find(db_, "SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2");
        if (!find.ok()) return std::nullopt;
        for (const auto& part : parts) {
            // A statement that has been stepped takes new parameters only after a reset.
            sqlite3_reset(find.get());
            find.Bind(1, id);
            find.Bind(2, part);
            if (find.Step() != SQLITE_ROW) return std::nullopt;
            id = find.Int(0);
        }
        return id;
    }

    // Finds or creates every component; the id of the last one.
    std::optional<int64_t> CreateKey(const std::vector<std::string>& parts) {
        int64_t id = kRootId;
        for (const auto& part : parts) {
            // An ignored insert does not give the id of the row already there, so the id is always
            // read back by a query. An existing key keeps the spelling it was created with. The
            // new rows last only if the caller commits.
            Statement insert(db_, "INSERT OR IGNORE INTO registry_keys(parent, name) VALUES(?1, ?2)");
            insert.Bind(1, id);
            insert.Bind(2, part);
            if (!insert.ok() || insert.Step() != SQLITE_DONE) return std::nullopt;
            Statement find(db_, "SELECT id FROM registry_keys WHERE parent = ?1 AND name = ?2");
            find.Bind(1, id);
            find.Bind(2, part);
            if (find.Step() != SQLITE_ROW) return std::nullopt;
            id = find.Int(0);
        }
        return id;
    }

private:
    // A store that no writer has set up yet has no keys; one that cannot be
    // read is an I/O error, not an empty store.
    uint32_t CheckSchema() {
        Statement check(db_,
                        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('registry_keys', 'registry_values')");
        // Neither opening the file nor a plain BEGIN reads it, so a file that is no database is
        // first noticed here, when SQLite loads the schema.
        if (!check.ok()) return Failed(check.rc());
        const int rc = check.Step();
        if (rc != SQLITE_ROW) return Failed(rc);
        // Both tables must be there. An empty database file counts 0 and answers like a missing
        // store.
        return check.Int(0) == 2 ? kErrorSuccess : kErrorFileNotFound;
    }

    void Fault(std::string cause) const { RecordFault(hive_, path_, writing_, std::move(cause)); }

    // Records why `rc` failed and gives its Win32 result.
    uint32_t Failed(int rc) const {
        Fault(SqliteCause(db_, rc, path_));
        return MapSqliteError(rc);
    }

    RegistryHive hive_;
    bool writing_;
    std::string path_;
    sqlite3* db_ = nullptr;
    // True from a successful BEGIN to a successful COMMIT; tells the destructor to roll back.
    bool inTransaction_ = false;
};

// Checks lengths only. A path without parts passes, since it names the root.
bool ValidKeyParts(const std::vector<std::string>& parts) {
    for (const auto& part : parts) {
        if (part.size() > kMaxKeyNameLength) return false;
    }
    return true;
}

// Called for an existing store only: the key was found in it. A store that
// cannot be written is recorded as the thread's store fault.
bool CanWriteStore(RegistryHive hive) {
    // Asks the file system and not SQLite, so opening a key for writing takes no write lock and
    // does not wait for another writer.
    const std::string path = RegistryDatabasePath(hive);
    const std::optional<std::string> cause = NotWritableCause(path);
    if (cause) RecordFault(hive, path, /*writing=*/true, *cause);
    return !cause;
}

// Runs `work(connection, keyId)` in one transaction on the key at `path`. A
// key (or a whole store) that has gone since the key was opened answers
// kErrorKeyDeleted.
template <class Work>
uint32_t WithExistingKey(RegistryHive hive, const std::string& path, RegistryAccess access, Work&& work) {
    Connection connection(hive, access);
    if (uint32_t rc = connection.Begin(); rc != kErrorSuccess)
        return rc == kErrorFileNotFound ? kErrorKeyDeleted : rc;
    // When reading, a missing store has already ended at Begin; when writing, Begin makes an empty
    // one and the key is missed here. Both give the same answer.
    const auto id = connection.FindKey(SplitPath(path));
    if (!id) return kErrorKeyDeleted;
    // The work commits for itself. A write that returns before its Commit is rolled back when the
    // connection goes out of scope.
    return connection.Checked(work(connection, *id));
}

}  // namespace

// The environment variable wins over the default place; one that is set but empty counts as not
// set.
std::string RegistryDatabasePath(RegistryHive hive) {
    if (hive == RegistryHive::CurrentUser) {
        if (const char* path = std::getenv("DISCOVERY_HKCU_DB"); path && *path) return path;
        return UserConfigFolder() + "/discovery/hkcu.db";
    }
    if (const char* path = std::getenv("DISCOVERY_HKLM_DB"); path && *path) return path;
    return "/var/lib/discovery/hklm.db";
}

const char* RegistryHiveName(RegistryHive hive) {
    return hive == RegistryHive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::optional<RegistryStoreFault> LastRegistryStoreFault() {
    return lastFault;
}

void ClearRegistryStoreFault() {
    lastFault.reset();
}

// Gives, for example: cannot read the registry store '/tmp/a.db': Permission denied.
std::string DescribeRegistryStoreFault(const RegistryStoreFault& fault) {
    return std::string(fault.writing ? "cannot write" : "cannot read") + " the registry store '" +
           fault.path + "': " + fault.cause;
}

// The key is reset first, so after any failure it is closed. The lookup uses a read connection
// even when write access is asked for, so opening never creates a store.
uint32_t RegistryKey::Open(RegistryHive hive, std::string_view path, RegistryAccess access,
                           RegistryKey& key) {
    key = RegistryKey();
    const auto parts = SplitPath(path);
    if (!ValidKeyParts(parts)) return kErrorInvalidParameter;
    Connection connection(hive, RegistryAccess::Read);
    if (uint32_t rc = connection.Begin(); rc != kErrorSuccess) return rc;
    if (!connection.FindKey(parts)) return kErrorFileNotFound;
    // Comes after the lookup, so a missing key is reported as not found even in a store that
    // cannot be written.
    if (access == RegistryAccess::Write && !CanWriteStore(hive)) return kErrorAccessDenied;
    key.hive_ = hive;
    key.path_ = JoinPath(parts);
    key.open_ = true;
    return kErrorSuccess;
}

// Makes every missing part of the path in one transaction; a key that is already there is simply
// opened, and the result does not tell the two apart. The key is filled in only after the commit,
// so a failure leaves it closed.
uint32_t RegistryKey::Create(RegistryHive hive, std::string_view path, RegistryKey& key) {
    key = RegistryKey();
    const auto parts = SplitPath(path);
    if (!ValidKeyParts(parts)) return kErrorInvalidParameter;
    Connection connection(hive, RegistryAccess::Write);
    if (uint32_t rc = connection.Begin(); rc != kErrorSuccess) return rc;
    // CreateKey says only that it failed; Checked finds the cause from the connection.
    if (!connection.CreateKey(parts)) return connection.Checked(kErrorRegistryIo);
    if (uint32_t rc = connection.Commit(); rc != kErrorSuccess) return rc;
    key.hive_ = hive;
    key.path_ = JoinPath(parts);
    key.open_ = true;
    return kErrorSuccess;
}

// Null data asks for type and size only. A buffer that is too small gets no bytes, but type and
// the needed size are set: "abc" stored by SetString takes 4 bytes, so a size of 3 gives
// kErrorMoreData and becomes 4.
uint32_t RegistryKey::QueryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const {
    if (!open_) return kErrorInvalidHandle;
    if (data && !size) return kErrorInvalidParameter;
    RegistryValue value;
    if (uint32_t rc = GetValue(name, value); rc != kErrorSuccess) return rc;
    if (type) *type = value.type;
    const auto needed = static_cast<uint32_t>(value.data.size());
    if (data) {
        if (*size < needed) {
            *size = needed;
            return kErrorMoreData;
        }
        // An empty vector may have a null data(), which memcpy must not be given even for 0 bytes.
        if (needed) std::memcpy(data, value.data.data(), needed);
    }
    if (size) *size = needed;
    return kErrorSuccess;
}

// Fills value only when the row is found. The name comes back as stored, which may differ in case
// from the one asked for.
uint32_t RegistryKey::GetValue(std::string_view name, RegistryValue& value) const {
    if (!open_) return kErrorInvalidHandle;
    return WithExistingKey(
        hive_, path_, RegistryAccess::Read, [&](Connection& connection, int64_t id) -> uint32_t {
            Statement select(connection.db(),
                             "SELECT name, type, data FROM registry_values WHERE key_id = ?1 AND name = ?2");
            select.Bind(1, id);
            select.Bind(2, name);
            const int rc = select.Step();
            // The query ran to its end without a row: the key exists but has no such value.
            if (rc == SQLITE_DONE) return kErrorFileNotFound;
            if (rc != SQLITE_ROW) return MapSqliteError(rc);
            value.name = select.Text(0);
            value.type = static_cast<uint32_t>(select.Int(1));
            value.data = select.Blob(2);
            return kErrorSuccess;
        });
}

// A new value gets a seq one above the highest in its key: after 1, 2, 3 comes 4. Setting the
// second again changes only its type and data, so it keeps seq 2 and its stored spelling.
uint32_t RegistryKey::SetValue(std::string_view name, uint32_t type, const uint8_t* data,
                               uint32_t size) const {
    if (!open_) return kErrorInvalidHandle;
    // Null data is accepted with size 0 and stores an empty value.
    if (name.size() > kMaxValueNameLength || (size && !data)) return kErrorInvalidParameter;
    return WithExistingKey(
        hive_, path_, RegistryAccess::Write, [&](Connection& connection, int64_t id) -> uint32_t {
            // A replaced value keeps its place in the enumeration, as on Windows.
            Statement upsert(
                connection.db(),
                "INSERT INTO registry_values(key_id, name, type, data, seq) VALUES(?1, ?2, ?3, ?4, "
                "(SELECT coalesce(max(seq), 0) + 1 FROM registry_values WHERE key_id = ?1)) "
                "ON CONFLICT(key_id, name) DO UPDATE SET type = excluded.type, data = excluded.data");
            upsert.Bind(1, id);
            upsert.Bind(2, name);
            upsert.Bind(3, static_cast<int64_t>(type));
            upsert.BindBlob(4, data, size);
            if (!upsert.ok()) return MapSqliteError(upsert.rc());
            if (int rc = upsert.Step(); rc != SQLITE_DONE) return MapSqliteError(rc);
            return connection.Commit();
        });
}

uint32_t RegistryKey::DeleteValue(std::string_view name) const {
    if (!open_) return kErrorInvalidHandle;
    return WithExistingKey(
        hive_, path_, RegistryAccess::Write, [&](Connection& connection, int64_t id) -> uint32_t {
            Statement remove(connection.db(), "DELETE FROM registry_values WHERE key_id = ?1 AND name = ?2");
            remove.Bind(1, id);
            remove.Bind(2, name);
            if (int rc = remove.Step(); rc != SQLITE_DONE) return MapSqliteError(rc);
            // A DELETE that matches no row still succeeds in SQLite, so only the count of changed
            // rows shows that the value was missing.
            if (sqlite3_changes(connection.db()) == 0) return kErrorFileNotFound;
            return connection.Commit();
        });
}

// The closing zero is stored as part of the data, so "abc" takes 4 bytes and an empty text 1. The
// copy is needed because a view need not be followed by a zero.
uint32_t RegistryKey::SetString(std::string_view name, std::string_view text) const {
    std::string terminated(text);
    return SetValue(name, kRegSz, reinterpret_cast<const uint8_t*>(terminated.c_str()),
                    static_cast<uint32_t>(terminated.size() + 1));
}

uint32_t RegistryKey::SetDword(std::string_view name, uint32_t value) const {
    // Lowest byte first whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return SetValue(name, kRegDword, bytes, 4);
}

// Lists values in the order they were first set, all from one transaction, so a concurrent write
// is seen whole or not at all. If a step fails midway, the values read so far stay in the vector,
// so check the result before using them.
uint32_t RegistryKey::EnumValues(std::vector<RegistryValue>& values) const {
    values.clear();
    if (!open_) return kErrorInvalidHandle;
    return WithExistingKey(
        hive_, path_, RegistryAccess::Read, [&](Connection& connection, int64_t id) -> uint32_t {
            Statement select(connection.db(),
                             "SELECT name, type, data FROM registry_values WHERE key_id = ?1 ORDER BY seq");
            select.Bind(1, id);
            int rc;
            while ((rc = select.Step()) == SQLITE_ROW) {
                values.push_back({select.Text(0), static_cast<uint32_t>(select.Int(1)), select.Blob(2)});
            }
            return rc == SQLITE_DONE ? kErrorSuccess : MapSqliteError(rc);
        });
}

// Lists direct children only, by their own names and not as full paths, in order of their ids. As
// in EnumValues, names read before a failure stay in the vector.
uint32_t RegistryKey::EnumSubKeys(std::vector<std::string>& names) const {
    names.clear();
    if (!open_) return kErrorInvalidHandle;
    return WithExistingKey(
        hive_, path_, RegistryAccess::Read, [&](Connection& connection, int64_t id) -> uint32_t {
            Statement select(connection.db(), "SELECT name FROM registry_keys WHERE parent = ?1 ORDER BY id");
            select.Bind(1, id);
            int rc;
            while ((rc = select.Step()) == SQLITE_ROW) names.push_back(select.Text(0));
            return rc == SQLITE_DONE ? kErrorSuccess : MapSqliteError(rc);
        });
}

uint32_t DeleteRegistryTree(RegistryHive hive, std::string_view path) {
    const auto parts = SplitPath(path);
    // The root cannot be deleted: its subtree would be the whole hive.
    if (parts.empty()) return kErrorAccessDenied;
    {
        // Looks the key up for reading first, because a write connection would create a store that
        // is missing just to find nothing in it.
        RegistryKey probe;
        if (uint32_t rc = RegistryKey::Open(hive, path, RegistryAccess::Read, probe); rc != kErrorSuccess)
            return rc;
    }
    Connection connection(hive, RegistryAccess::Write);
    if (uint32_t rc = connection.Begin(); rc != kErrorSuccess) return rc;
    // Looked up again, since no lock is held between the probe and this transaction and another
    // process may have deleted the key meanwhile.
    const auto id = connection.FindKey(parts);
    if (!id) return kErrorFileNotFound;
    Statement remove(connection.db(),
                     "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                     "  SELECT k.id FROM registry_keys k JOIN tree ON k.parent = tree.id) "
                     "SELECT id FROM tree");
    // The walk starts with the key itself and adds the children of each key it reaches: key 5 with
    // child 8, which has child 9, gives 5, 8 and 9.
    remove.Bind(1, *id);
    // The ids are collected before anything is deleted, so the walk does not run over rows that
    // are vanishing under it.
    std::vector<int64_t> ids;
    int rc;
    while ((rc = remove.Step()) == SQLITE_ROW) ids.push_back(remove.Int(0));
    if (rc != SQLITE_DONE) return connection.Checked(MapSqliteError(rc));
    // Each key's values go with it; left behind, they could turn up under a later key that is
    // given the same id.
    for (int64_t keyId : ids) {
        Statement values(connection.db(), "DELETE FROM registry_values WHERE key_id = ?1");
        values.Bind(1, keyId);
        if (values.Step() != SQLITE_DONE) return connection.Checked(kErrorRegistryIo);
        Statement key(connection.db(), "DELETE FROM registry_keys WHERE id = ?1");
        key.Bind(1, keyId);
        if (key.Step() != SQLITE_DONE) return connection.Checked(kErrorRegistryIo);
    }
    // Others see the whole tree until this point and none of it afterwards; a failure before it
    // leaves every key in place.
    return connection.Commit();
}

}  // namespace platform
