/*
 * Opens and prepares the SQLite file that holds registry keys and values, and turns SQLite result
 * codes into Win32 errors. Store::open opens one connection and then calls setUp, which switches
 * to WAL, checks the format number in user_version, writes the schema and root rows into a fresh
 * file, and runs a quick integrity check. Callers wrap their work in write or read, which put
 * BEGIN IMMEDIATE or BEGIN and then COMMIT around a body. Inside the body, SQL runs through
 * Statement, which borrows a prepared statement from the store's cache, keeps the first error it
 * meets and resets the statement when it is destroyed.
 */
#include "platform/registry/registry_store.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <thread>

namespace kestrel_registry {

// Null by default. write calls it after the body succeeds and before COMMIT, so a process stopped
// inside it holds a finished transaction that is not yet committed.
void (*g_commitHook)() = nullptr;

namespace {

// Store format written into PRAGMA user_version; any other non-zero value is a
// file we do not understand.
constexpr int kFormatVersion = 1;
// How long a call waits for another process's write transaction.
constexpr int kBusyTimeoutMs = 10000;

// Run only on a file whose user_version is 0. Keys form a tree through parent, and deleting a key
// cascades to its subkeys and values only while foreign_keys is on. UNIQUE(parent, fold) and the
// vals primary key make names unique per parent without regard to case. NULL parents never clash
// under UNIQUE, so running the root insert again stays harmless only through the fixed id primary
// keys.
const char *const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold BLOB NOT NULL,
  written INTEGER NOT NULL DEFAULT 0,
  UNIQUE(parent, fold));
CREATE TABLE IF NOT EXISTS vals(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
  (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
  (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
  (4, NULL, 'HKEY_USERS', 'HKEY_USERS'),
  (6, NULL, 'HKEY_CURRENT_CONFIG', 'HKEY_CURRENT_CONFIG'),
  (7, NULL, 'HKEY_DYN_DATA', 'HKEY_DYN_DATA');
)SQL";

} // namespace

LONG errorFromSqlite(int rc)
{
    // Only the primary code in the low byte counts, because open turns extended codes on. For
    // example, SQLITE_BUSY_SNAPSHOT (517 = 5 | 2<<8) masks to 5, which is SQLITE_BUSY, and gives
    // ERROR_TIMEOUT.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_TIMEOUT;
    case SQLITE_NOMEM:
        return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_FULL:
        return ERROR_CANTWRITE;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_CANTOPEN;
    case SQLITE_IOERR:
        return ERROR_REGISTRY_IO_FAILED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_ERROR: // a schema that is not ours
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
        return ERROR_REGISTRY_CORRUPT;
    // Codes not listed, such as SQLITE_CONSTRAINT or SQLITE_INTERRUPT, are reported as an I/O
    // failure.
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

std::string foldName(const std::string &name)
{
    // Upper-casing goes through QString so that letters outside ASCII fold too: "ärger" and
    // "ÄRGER" both give "ÄRGER", which is the form the fold columns hold.
    return QString::fromUtf8(name.data(), int(name.size())).toUpper().toStdString();
}

std::shared_ptr<Store> Store::open(const std::string &path, LONG *error)
{
    // The Store exists before the connection so that each early return hands whatever connection
    // SQLite allocated, even on a failed open, to ~Store to close.
    std::shared_ptr<Store> store(new Store(path));
    // FULLMUTEX lets every thread of the process share this one connection. NOFOLLOW refuses a
    // path that is a symbolic link. CREATE makes the file when it is missing.
    const int rc = sqlite3_open_v2(path.c_str(), &store->m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                       SQLITE_OPEN_NOFOLLOW,
                                   nullptr);
    if (rc != SQLITE_OK) {
        *error = errorFromSqlite(rc);
        // A failure at this stage means the file could not be reached, so a code that
        // errorFromSqlite would call corrupt is reported as ERROR_CANTOPEN instead.
        // ERROR_REGISTRY_CORRUPT is kept for files that open but fail setUp.
        if (*error == ERROR_REGISTRY_CORRUPT)
            *error = ERROR_CANTOPEN;
        std::fprintf(stderr, "registry: cannot open %s: %s\n", path.c_str(),
                     store->m_db ? sqlite3_errmsg(store->m_db) : sqlite3_errstr(rc));
        return nullptr;
    }
    // Extended codes are the reason errorFromSqlite masks to the low byte. The busy timeout makes
    // each statement retry a lock held by another process for up to kBusyTimeoutMs.
    sqlite3_extended_result_codes(store->m_db, 1);
    sqlite3_busy_timeout(store->m_db, kBusyTimeoutMs);
    // Setting a new file up takes locks that SQLite does not always wait for
    // (switching to WAL while another process creates the same file), so a
    // busy set-up is tried again for as long as a busy write would wait.
    for (int waited = 0;; waited += 10) {
        *error = store->setUp();
        // Only ERROR_TIMEOUT is retried, in 10 ms steps. The loop stops after the attempt made
        // when waited reaches 10000, so setUp runs at most 1001 times.
        if (*error != ERROR_TIMEOUT || waited >= kBusyTimeoutMs)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (*error != ERROR_SUCCESS) {
        // When SQLite itself reports no error, the failure came from setUp's own checks (a foreign
        // user_version or a quick_check result other than "ok"), so a fixed text takes the place
        // of errmsg.
        const bool sqliteFailed = sqlite3_errcode(store->m_db) != SQLITE_OK;
        std::fprintf(stderr, "registry: store %s is not usable (error %d): %s\n", path.c_str(), int(*error),
                     sqliteFailed ? sqlite3_errmsg(store->m_db) : "damaged or not a registry store");
        return nullptr;
    }
    return store;
}

Store::~Store()
{
    // Cached statements are finalized first so that sqlite3_close_v2 can release the connection at
    // once rather than keeping it until they go.
    for (auto &entry : m_statements)
        sqlite3_finalize(entry.second);
    if (m_db)
        sqlite3_close_v2(m_db);
}

LONG Store::exec(const char *sql)
{
    return errorFromSqlite(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

LONG Store::setUp()
{
    // WAL: readers never wait for a writer, and a writer killed half-way
    // leaves only an uncommitted tail that the next opener discards.
    if (LONG e = exec("PRAGMA journal_mode=WAL"); e != ERROR_SUCCESS)
        return e;
    // Both settings apply to the connection, not the file, so they are set on every open. Without
    // foreign_keys, the cascades in the schema would not remove subkeys and values.
    if (LONG e = exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON"); e != ERROR_SUCCESS)
        return e;

    int version = -1;
    {
        Statement query(*this, "PRAGMA user_version");
        if (query.step() == SQLITE_ROW)
            version = int(query.columnInt(0));
        if (query.error() != ERROR_SUCCESS)
            return query.error();
    }
    // A database that another program left with user_version 42 is refused here as corrupt. A
    // value of 0 is taken as a fresh file.
    if (version != 0 && version != kFormatVersion)
        return ERROR_REGISTRY_CORRUPT;
    if (version == 0) {
        // Two processes may both read 0. Each then writes inside its own immediate transaction,
        // and IF NOT EXISTS with INSERT OR IGNORE turn the second run into a no-op. The version
        // stamp commits together with the tables.
        const LONG e = write([this]() -> LONG {
            if (LONG e = exec(kSchema); e != ERROR_SUCCESS)
                return e;
            return exec("PRAGMA user_version=1");
        });
        if (e != ERROR_SUCCESS)
            return e;
    }

    // A damaged file is found here, once, rather than half-way through a caller's work.
    Statement check(*this, "PRAGMA quick_check");
    if (check.step() != SQLITE_ROW)
        return check.error() != ERROR_SUCCESS ? check.error() : ERROR_REGISTRY_CORRUPT;
    // quick_check gives a single row "ok" when it finds nothing wrong; any other first row
    // describes damage.
    if (check.columnText(0) != "ok")
        return ERROR_REGISTRY_CORRUPT;
    return ERROR_SUCCESS;
}

LONG Store::write(const std::function<LONG()> &body)
{
    if (LONG e = exec("BEGIN IMMEDIATE"); e != ERROR_SUCCESS)
        return e;
    LONG result = body();
    // An error from the body is returned unchanged after a rollback. A COMMIT that fails, for
    // example on a busy lock, also rolls back and returns the COMMIT error.
    if (result == ERROR_SUCCESS) {
        if (g_commitHook)
            g_commitHook();
        result = exec("COMMIT");
        if (result == ERROR_SUCCESS)
            return result;
    }
    // Rollback runs only while a transaction is still open, because SQLite ends the transaction
    // itself after some errors.
    if (!sqlite3_get_autocommit(m_db))
        exec("ROLLBACK");
    return result;
}

LONG Store::read(const std::function<LONG()> &body)
{
    if (LONG e = exec("BEGIN"); e != ERROR_SUCCESS)
        return e;
    const LONG result = body();
    // COMMIT ends the read snapshot. If it fails, its error is returned only when the body
    // succeeded, so the body's own error is never hidden.
    if (!sqlite3_get_autocommit(m_db)) {
        if (LONG e = exec("COMMIT"); e != ERROR_SUCCESS) {
            exec("ROLLBACK");
            return result == ERROR_SUCCESS ? e : result;
        }
    }
    return result;
}

sqlite3_stmt *Store::statement(const char *sql, LONG *error)
{
    // The cache is keyed by the SQL text, so only identical strings share one prepared statement.
    // A failed prepare is not cached, and the next call tries again.
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        *error = errorFromSqlite(rc);
        return nullptr;
    }
    m_statements.emplace(sql, stmt);
    return stmt;
}

Statement::Statement(Store &store, const char *sql)
{
    // A failed prepare leaves m_stmt null and m_error set, so every later bind and step does
    // nothing.
    m_stmt = store.statement(sql, &m_error);
}

Statement::~Statement()
{
    if (m_stmt) {
        // Resetting and clearing the bindings leaves the cached statement unbound and ready for
        // the next Statement built on the same SQL.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
}

Statement &Statement::bind(int index, sqlite3_int64 value)
{
    // Only the first error is kept. Once a bind fails, later binds are skipped and step refuses to
    // run.
    if (m_stmt && m_error == ERROR_SUCCESS)
        m_error = errorFromSqlite(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, const std::string &text)
{
    if (m_stmt && m_error == ERROR_SUCCESS)
        m_error = errorFromSqlite(
            sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bindBlob(int index, const void *data, int size)
{
    // A null pointer would bind SQL NULL, which the NOT NULL data and fold columns refuse. An
    // empty blob therefore points at this byte with a size of 0.
    static const char empty = 0;
    if (m_stmt && m_error == ERROR_SUCCESS)
        m_error = errorFromSqlite(
            sqlite3_bind_blob(m_stmt, index, size ? data : &empty, size, SQLITE_TRANSIENT));
    return *this;
}

int Statement::step()
{
    // Returns SQLITE_ERROR without running when a prepare or bind has already failed. error()
    // holds the real cause.
    if (!m_stmt || m_error != ERROR_SUCCESS)
        return SQLITE_ERROR;
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        m_error = errorFromSqlite(rc);
    return rc;
}

LONG Statement::run()
{
    // Steps only once, so a statement that yields a row still counts as success.
    step();
    return m_error;
}

sqlite3_int64 Statement::columnInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::columnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // A NULL column gives an empty string. The length is read after column_text, as SQLite
    // requires, so zeros embedded in the text are kept.
    return text ? std::string(text, size_t(sqlite3_column_bytes(m_stmt, column))) : std::string();
}

const void *Statement::columnBlob(int column) const
{
    // The pointer belongs to SQLite and stays valid only until the statement is stepped again or
    // reset, which includes when this Statement is destroyed.
    return sqlite3_column_blob(m_stmt, column);
}

int Statement::columnBytes(int column) const
{
    return sqlite3_column_bytes(m_stmt, column);
}

} // namespace kestrel_registry
