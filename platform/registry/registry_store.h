#pragma once
// The SQLite file behind the registry. Internal to platform/registry.
//
// Layout: table keys (id, parent, name, fold, written) and table vals (key,
// name, fold, type, data). "fold" is the upper-cased UTF-8 name: names are
// unique and sorted by it, so they compare without case as on Windows while
// keeping the spelling they were created with. The predefined roots are rows
// with fixed ids and no parent.
#include "platform/win32/windef.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace kestrel_registry {

// Maps an SQLite result code to the Win32 error the registry reports.
LONG errorFromSqlite(int rc);

// Upper-cased form of a UTF-8 name, the key names are compared by.
std::string foldName(const std::string &name);

class Statement;

class Store
{
public:
    // Opens (creating when missing) the store at path. On failure gives null
    // and sets *error.
    static std::shared_ptr<Store> open(const std::string &path, LONG *error);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Runs body inside one write transaction (taken at once, so writers from
    // other processes queue on the busy timeout instead of deadlocking). The
    // transaction commits only when body gives ERROR_SUCCESS.
    LONG write(const std::function<LONG()> &body);
    // Runs body inside one read transaction: a consistent view of the store.
    LONG read(const std::function<LONG()> &body);

    // A prepared statement, cached for the life of the store.
    sqlite3_stmt *statement(const char *sql, LONG *error);

    // Rows changed by the last statement.
    sqlite3_int64 changes() const { return sqlite3_changes64(m_db); }
    const std::string &path() const { return m_path; }

private:
    explicit Store(std::string path) : m_path(std::move(path)) {}
    LONG exec(const char *sql);
    LONG setUp();

    std::string m_path;
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
};

// Binds, steps and resets one cached statement.
class Statement
{
public:
    Statement(Store &store, const char *sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    LONG error() const { return m_error; }
    Statement &bind(int index, sqlite3_int64 value);
    Statement &bind(int index, const std::string &text);
    Statement &bindBlob(int index, const void *data, int size);

    // Next row: SQLITE_ROW, SQLITE_DONE; any other outcome is stored as error().
    int step();
    // Runs a statement that gives no rows.
    LONG run();

    sqlite3_int64 columnInt(int column) const;
    std::string columnText(int column) const;
    const void *columnBlob(int column) const;
    int columnBytes(int column) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
    LONG m_error = ERROR_SUCCESS;
};

// For tests that need a writer to die inside a transaction; see
// registry_testing.h.
extern void (*g_commitHook)();

} // namespace kestrel_registry
