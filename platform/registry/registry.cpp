// The registry calls over the SQLite store (registry_store.h).
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/registry_testing.h"
#include "platform/win32/kestrel_root.h"

#include <QString>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

using kestrel_registry::foldName;
using kestrel_registry::Statement;
using kestrel_registry::Store;

// Sits behind each HKEY from the open and create calls. It is made by newHandle and freed only by
// RegCloseKey, after being removed from g_handles.
struct RegistryKeyHandle
{
    // Shared ownership lets a handle keep working on the store it was opened in, even after
    // g_store moves to another root or is dropped.
    std::shared_ptr<Store> store;
    // Row of the key in the keys table. The row can be deleted while the handle is open, which
    // later calls report as ERROR_KEY_DELETED.
    sqlite3_int64 id;
    // The access asked for when the handle was opened; allowed() checks it bit by bit.
    REGSAM access;
};

namespace {

// The predefined roots are this base plus 0 to 6, with 4 left out.
constexpr std::uintptr_t kPredefinedBase = 0x80000000u;
// Compared with the QString length of each path part in splitPath.
constexpr size_t kMaxKeyNameLength = 255;     // characters of one key name
constexpr size_t kMaxValueNameLength = 16383; // characters of one value name

// One lock for the whole layer: calls come from several threads (the tool's
// worker, the wizard's tasks) and share one connection per process.
std::mutex g_mutex;
// Holds every handle that is open now. resolve refuses any pointer not in this set, so a closed
// handle gives ERROR_INVALID_HANDLE instead of being dereferenced. Guarded by g_mutex.
std::unordered_set<RegistryKeyHandle *> g_handles;
// The process's current store, opened on first use by currentStore; guarded by g_mutex.
std::shared_ptr<Store> g_store;

std::string storePath()
{
    const std::string root = kestrelRootPath();
    // An empty root gives an empty path, which currentStore turns into ERROR_CANTOPEN.
    return root.empty() ? std::string() : root + "/registry.db";
}

// The store of the current $KESTREL_ROOT; it follows the variable when it changes.
std::shared_ptr<Store> currentStore(LONG *error)
{
    const std::string path = storePath();
    if (path.empty()) {
        *error = ERROR_CANTOPEN;
        return nullptr;
    }
    // The open store is reused while the root is unchanged. A changed root drops it (handles still
    // holding it keep it alive) and opens the new file after making its folder.
    if (g_store && g_store->path() == path)
        return g_store;
    g_store.reset();
    if (!makePrivateFolder(path.substr(0, path.rfind('/')))) {
        *error = ERROR_CANTOPEN;
        return nullptr;
    }
    g_store = Store::open(path, error);
    return g_store;
}

// Example: 0x80000001 (HKEY_CURRENT_USER) is predefined, but 0x80000004 and 0x80000007 are not.
bool isPredefined(HKEY key)
{
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= kPredefinedBase && value <= kPredefinedBase + 6 && value != kPredefinedBase + 4;
}

// A key to work on: the store it lives in, its row and the rights it was opened with.
struct Target
{
    std::shared_ptr<Store> store;
    sqlite3_int64 id = 0;
    REGSAM access = 0;
    bool root = false;
};

// Must be called under g_mutex, since it reads g_handles and g_store. Predefined roots map to
// fixed rows with full access; any other key must be a live handle.
LONG resolve(HKEY key, Target *target)
{
    if (isPredefined(key)) {
        LONG error = ERROR_SUCCESS;
        target->store = currentStore(&error);
        if (!target->store)
            return error;
        // Example: the row is the key's value minus the base plus one, so HKEY_CLASSES_ROOT is row
        // 1, HKEY_CURRENT_USER row 2 and HKEY_CURRENT_CONFIG row 6.
        target->id = sqlite3_int64(reinterpret_cast<std::uintptr_t>(key) - kPredefinedBase + 1);
        target->access = KEY_ALL_ACCESS;
        target->root = true;
        return ERROR_SUCCESS;
    }
    if (!key || !g_handles.count(key))
        return ERROR_INVALID_HANDLE;
    target->store = key->store;
    target->id = key->id;
    target->access = key->access;
    return ERROR_SUCCESS;
}

// Every bit of right must be granted. Example: KEY_READ (0x20019) passes KEY_QUERY_VALUE (0x1) and
// KEY_ENUMERATE_SUB_KEYS (0x8) but fails KEY_SET_VALUE (0x2).
bool allowed(const Target &target, REGSAM right)
{
    return (target.access & right) == right;
}

// FILETIME of now: 100 ns steps since 1 January 1601.
sqlite3_int64 fileTimeNow()
{
    using namespace std::chrono;
    const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // The added constant is the span from 1601 to 1970 in the same 100 ns steps.
    return since1970 + 116444736000000000LL;
}

void putFileTime(void *out, sqlite3_int64 value)
{
    // A null out is skipped, since callers pass a lastWriteTime pointer that may be null.
    if (out) {
        const auto v = std::uint64_t(value);
        std::memcpy(out, &v, sizeof v);
    }
}

// Runs inside each transaction because another handle or process may have deleted the key since
// this handle was opened.
LONG keyExists(Store &store, sqlite3_int64 id)
{
    Statement q(store, "SELECT 1 FROM keys WHERE id=?");
    const int rc = q.bind(1, id).step();
    if (q.error() != ERROR_SUCCESS)
        return q.error();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

LONG touch(Store &store, sqlite3_int64 id)
{
    // Sets the key's last-write time; called on each key whose values or subkeys change.
    return Statement(store, "UPDATE keys SET written=? WHERE id=?").bind(1, fileTimeNow()).bind(2, id).run();
}

// The names of a key path; empty parts (doubled or trailing separators) are skipped.
LONG splitPath(LPCSTR subKey, std::vector<std::string> *parts)
{
    // A null subKey gives no parts, so the walk stays on the starting key.
    if (!subKey)
        return ERROR_SUCCESS;
    std::string part;
    for (const char *c = subKey;; ++c) {
        if (*c == '\\' || *c == 0) {
            if (!part.empty()) {
                // The limit counts QString characters (UTF-16 units), not bytes. Example:
                // "Software\\Kestrel\" gives the parts Software and Kestrel.
                if (QString::fromUtf8(part.data(), int(part.size())).size() > int(kMaxKeyNameLength))
                    return ERROR_INVALID_PARAMETER;
                parts->push_back(part);
            }
            part.clear();
            if (*c == 0)
                break;
        } else {
            part += *c;
        }
    }
    return ERROR_SUCCESS;
}

LONG findChild(Store &store, sqlite3_int64 parent, const std::string &name, sqlite3_int64 *child)
{
    // Matches on the folded name, so two spellings that fold alike find the same child.
    Statement q(store, "SELECT id FROM keys WHERE parent=? AND fold=?");
    const int rc = q.bind(1, parent).bind(2, foldName(name)).step();
    if (q.error() != ERROR_SUCCESS)
        return q.error();
    if (rc != SQLITE_ROW)
        return ERROR_FILE_NOT_FOUND;
    *child = q.columnInt(0);
    return ERROR_SUCCESS;
}

LONG walk(Store &store, sqlite3_int64 from, const std::vector<std::string> &parts, sqlite3_int64 *id)
{
    *id = from;
    for (const auto &part : parts) {
        // On failure *id stays at the last key found, and the error is returned; a missing part
        // gives ERROR_FILE_NOT_FOUND.
        if (LONG e = findChild(store, *id, part, id); e != ERROR_SUCCESS)
            return e;
    }
    return ERROR_SUCCESS;
}

HKEY newHandle(const std::shared_ptr<Store> &store, sqlite3_int64 id, REGSAM access)
{
    // The caller holds g_mutex. The handle stays in g_handles until RegCloseKey deletes it.
    auto *handle = new RegistryKeyHandle{store, id, access};
    g_handles.insert(handle);
    return handle;
}

// Strings are kept with their terminating zero, multi-strings with two.
std::string storedData(DWORD type, const BYTE *data, DWORD size)
{
    // Example: REG_SZ "ab" of 2 bytes is stored as "ab\0". REG_MULTI_SZ "a\0" of 2 bytes becomes
    // "a\0\0", and an empty one becomes "\0\0". Other types are kept byte for byte.
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        if (bytes.empty() || bytes.back() != 0)
            bytes.push_back(0);
    } else if (type == REG_MULTI_SZ) {
        while (bytes.size() < 2 || bytes[bytes.size() - 1] != 0 || bytes[bytes.size() - 2] != 0)
            bytes.push_back(0);
    }
    return bytes;
}

// Copies a name into a caller's buffer of *size characters (terminator
// included); on return *size holds the length without the terminator.
LONG copyName(const std::string &name, LPSTR out, LPDWORD size)
{
    if (!out || !size)
        return ERROR_INVALID_PARAMETER;
    // Example: the name Run needs *size of at least 4; with 3 the result is ERROR_MORE_DATA and
    // *size stays 3.
    if (name.size() + 1 > *size)
        return ERROR_MORE_DATA;
    std::memcpy(out, name.c_str(), name.size() + 1);
    *size = DWORD(name.size());
    return ERROR_SUCCESS;
}

// Windows rules: no buffer -> the size only; a buffer too small -> ERROR_MORE_DATA
// and the size needed.
LONG copyData(const void *bytes, int length, LPBYTE data, LPDWORD dataSize)
{
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    // Without a size pointer nothing is reported, so a caller that wants only the type passes
    // neither.
    if (!dataSize)
        return ERROR_SUCCESS;
    const DWORD needed = DWORD(length);
    if (data) {
        // Example: a 6-byte value into *dataSize 4 gives ERROR_MORE_DATA and sets *dataSize to 6,
        // with nothing copied.
        if (*dataSize < needed) {
            *dataSize = needed;
            return ERROR_MORE_DATA;
        }
        if (needed)
            std::memcpy(data, bytes, needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// Steps an enumeration query (the key's id, then the index as LIMIT 1 OFFSET)
// to its one row; ERROR_NO_MORE_ITEMS past the last.
LONG stepToRow(Statement &q, sqlite3_int64 id, DWORD index)
{
    // Each call runs the query again, so a key or value added or deleted between calls shifts the
    // indexes of those after it in fold order.
    const int rc = q.bind(1, id).bind(2, sqlite3_int64(index)).step();
    if (q.error() != ERROR_SUCCESS)
        return q.error();
    return rc == SQLITE_ROW ? ERROR_SUCCESS : ERROR_NO_MORE_ITEMS;
}

// Picks between the store's read and write transactions in onKey.
enum class Transaction { Read, Write };

// Runs body on an open key that still exists, after checking that its handle
// grants right, inside one transaction and under the layer's lock.
LONG onKey(HKEY key, REGSAM right, Transaction kind,
           const std::function<LONG(Store &store, sqlite3_int64 id)> &body)
{
    // The lock is held through the whole transaction, so no other thread of this process enters
    // the layer while the body runs.
    std::lock_guard<std::mutex> lock(g_mutex);
    Target target;
    if (LONG e = resolve(key, &target); e != ERROR_SUCCESS)
        return e;
    if (!allowed(target, right))
        return ERROR_ACCESS_DENIED;
    Store &store = *target.store;
    const auto inKey = [&]() -> LONG {
        if (LONG e = keyExists(store, target.id); e != ERROR_SUCCESS)
            return e;
        return body(store, target.id);
    };
    return kind == Transaction::Write ? store.write(inKey) : store.read(inKey);
}

// Serves RegOpenKeyEx (create false) and RegCreateKeyEx (create true). On success *result is a new
// handle carrying the requested access, whatever the parent's rights are.
LONG openOrCreate(HKEY key, LPCSTR subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<std::string> parts;
    // Path parsing needs no lock and no store, so bad names fail before either is taken.
    if (LONG e = splitPath(subKey, &parts); e != ERROR_SUCCESS)
        return e;
    std::lock_guard<std::mutex> lock(g_mutex);
    Target target;
    if (LONG e = resolve(key, &target); e != ERROR_SUCCESS)
        return e;
    Store &store = *target.store;
    sqlite3_int64 id = 0;
    bool created = false;
    bool writing = false;
    auto body = [&]() -> LONG {
        // The body may run twice (a read pass, then a write pass), so its outputs are reset each
        // time.
        created = false;
        if (LONG e = keyExists(store, target.id); e != ERROR_SUCCESS)
            return e;
        id = target.id;
        for (const auto &part : parts) {
            const LONG found = findChild(store, id, part, &id);
            if (found == ERROR_SUCCESS)
                continue;
            // In the read pass a missing part ends the walk with ERROR_FILE_NOT_FOUND, which sends
            // a create call on to the write pass.
            if (found != ERROR_FILE_NOT_FOUND || !writing)
                return found;
            // Only the first missing key needs KEY_CREATE_SUB_KEY on the starting handle; deeper
            // keys go under one just made in this transaction. Example: creating A\B\C where only
            // A exists checks the right once, before B.
            if (!created && !allowed(target, KEY_CREATE_SUB_KEY))
                return ERROR_ACCESS_DENIED;
            // The parent's last-write time changes because it gains a subkey.
            if (LONG e = touch(store, id); e != ERROR_SUCCESS)
                return e;
            Statement insert(store,
                             "INSERT INTO keys(parent, name, fold, written) VALUES(?,?,?,?) RETURNING id");
            insert.bind(1, id).bind(2, part).bind(3, foldName(part)).bind(4, fileTimeNow());
            if (insert.step() != SQLITE_ROW)
                return insert.error() != ERROR_SUCCESS ? insert.error() : ERROR_CANTWRITE;
            id = insert.columnInt(0);
            // The RETURNING row came from the first step; this step runs the statement to its end.
            insert.step(); // finishes the insert
            if (insert.error() != ERROR_SUCCESS)
                return insert.error();
            created = true;
        }
        return ERROR_SUCCESS;
    };
    // Opening never writes; creating writes only when something is missing, so
    // look first and take the write lock only when needed.
    LONG e = store.read(body);
    if (create && e == ERROR_FILE_NOT_FOUND) {
        writing = true;
        // Another process may have created the keys in between. The write pass then finds them,
        // and created stays false.
        e = store.write(body);
    }
    if (e != ERROR_SUCCESS)
        return e;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(target.store, id, access);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    return openOrCreate(key, subKey, access, false, result, nullptr);
}

LONG RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*className*/, DWORD /*options*/,
                    REGSAM access, void * /*security*/, PHKEY result, LPDWORD disposition)
{
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return openOrCreate(key, subKey, access, true, result, disposition);
}

LONG RegCloseKey(HKEY key)
{
    // Predefined roots are never allocated, so closing one does nothing.
    if (isPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Erasing before deleting means a second close of the same pointer gives ERROR_INVALID_HANDLE.
    if (!key || !g_handles.erase(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY key)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Target target;
    return resolve(key, &target); // every write is committed when its call returns
}

LONG RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize)
{
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    // A null name and an empty name both select the same value, looked up by its folded name.
    const std::string fold = foldName(valueName ? valueName : "");
    return onKey(key, KEY_QUERY_VALUE, Transaction::Read, [&](Store &store, sqlite3_int64 id) -> LONG {
        Statement q(store, "SELECT type, data FROM vals WHERE key=? AND fold=?");
        const int rc = q.bind(1, id).bind(2, fold).step();
        if (q.error() != ERROR_SUCCESS)
            return q.error();
        if (rc != SQLITE_ROW)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = DWORD(q.columnInt(0));
        // The type is written even when copyData then reports ERROR_MORE_DATA.
        return copyData(q.columnBlob(1), q.columnBytes(1), data, dataSize);
    });
}

LONG RegSetValueEx(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE *data,
                   DWORD dataSize)
{
    // Checked before the lock or the store is touched.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    const std::string name = valueName ? valueName : "";
    // As with key names, the limit counts QString characters, not bytes.
    if (QString::fromUtf8(name.data(), int(name.size())).size() > int(kMaxValueNameLength))
        return ERROR_INVALID_PARAMETER;
    // The stored bytes may be one or two longer than dataSize, and later queries report the stored
    // length.
    const std::string bytes = storedData(type, data, dataSize);
    return onKey(key, KEY_SET_VALUE, Transaction::Write, [&](Store &store, sqlite3_int64 id) -> LONG {
        Statement upsert(store,
                         "INSERT INTO vals(key, name, fold, type, data) VALUES(?,?,?,?,?) "
                         "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        upsert.bind(1, id).bind(2, name).bind(3, foldName(name)).bind(4, sqlite3_int64(type));
        if (LONG e = upsert.bindBlob(5, bytes.data(), int(bytes.size())).run(); e != ERROR_SUCCESS)
            return e;
        return touch(store, id);
    });
}

LONG RegDeleteValue(HKEY key, LPCSTR valueName)
{
    const std::string fold = foldName(valueName ? valueName : "");
    return onKey(key, KEY_SET_VALUE, Transaction::Write, [&](Store &store, sqlite3_int64 id) -> LONG {
        Statement del(store, "DELETE FROM vals WHERE key=? AND fold=?");
        if (LONG e = del.bind(1, id).bind(2, fold).run(); e != ERROR_SUCCESS)
            return e;
        // changes() counts the rows the DELETE removed. A missing value therefore gives
        // ERROR_FILE_NOT_FOUND and leaves the key's time as it was.
        if (store.changes() == 0)
            return ERROR_FILE_NOT_FOUND;
        return touch(store, id);
    });
}

namespace {

// Deletes subKey below key: the key alone (tree == false, refused while it has
// subkeys) or with everything below it. With tree and no subKey, empties key.
LONG deleteKey(HKEY key, LPCSTR subKey, bool tree)
{
    std::vector<std::string> parts;
    if (LONG e = splitPath(subKey, &parts); e != ERROR_SUCCESS)
        return e;
    std::lock_guard<std::mutex> lock(g_mutex);
    Target target;
    if (LONG e = resolve(key, &target); e != ERROR_SUCCESS)
        return e;
    Store &store = *target.store;
    return store.write([&]() -> LONG {
        if (LONG e = keyExists(store, target.id); e != ERROR_SUCCESS)
            return e;
        sqlite3_int64 id = 0;
        // The key to delete is the one walked to from key; an empty path means key itself.
        if (LONG e = walk(store, target.id, parts, &id); e != ERROR_SUCCESS)
            return e;
        // Emptying removes the key's subkeys and values but keeps the key and updates its time.
        // This is the one form that works on a predefined root.
        if (tree && parts.empty()) {
            if (!allowed(target, KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS))
                return ERROR_ACCESS_DENIED;
            if (LONG e = Statement(store, "DELETE FROM keys WHERE parent=?").bind(1, id).run();
                e != ERROR_SUCCESS)
                return e;
            if (LONG e = Statement(store, "DELETE FROM vals WHERE key=?").bind(1, id).run(); e != ERROR_SUCCESS)
                return e;
            return touch(store, id);
        }
        // Here an empty path means deleting the handle's own key, which an opened key allows but a
        // root does not.
        if (parts.empty() && target.root)
            return ERROR_ACCESS_DENIED; // a predefined root stays
        if (!tree) {
            // LIMIT 1, because one child is enough to refuse.
            Statement children(store, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
            const int rc = children.bind(1, id).step();
            if (children.error() != ERROR_SUCCESS)
                return children.error();
            if (rc == SQLITE_ROW)
                return ERROR_KEY_HAS_CHILDREN;
        }
        sqlite3_int64 parent = 0;
        {
            // The parent is read before the row goes, so its time can be updated afterward.
            Statement q(store, "SELECT parent FROM keys WHERE id=?");
            if (q.bind(1, id).step() != SQLITE_ROW)
                return q.error() != ERROR_SUCCESS ? q.error() : ERROR_KEY_DELETED;
            parent = q.columnInt(0);
        }
        // Subkeys and values go with the key (ON DELETE CASCADE).
        if (LONG e = Statement(store, "DELETE FROM keys WHERE id=?").bind(1, id).run(); e != ERROR_SUCCESS)
            return e;
        // Handles still open on the deleted key or below it then get ERROR_KEY_DELETED from
        // keyExists.
        return touch(store, parent);
    });
}

} // namespace

LONG RegDeleteKey(HKEY key, LPCSTR subKey)
{
    // Null is refused here, while RegDeleteTree takes null to mean emptying the key. An empty
    // string still passes and deletes the handle's own key.
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return deleteKey(key, subKey, false);
}

LONG RegDeleteTree(HKEY key, LPCSTR subKey)
{
    return deleteKey(key, subKey, true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                  LPSTR className, LPDWORD classSize, void *lastWriteTime)
{
    if (reserved || !name || !nameSize)
        return ERROR_INVALID_PARAMETER;
    return onKey(key, KEY_ENUMERATE_SUB_KEYS, Transaction::Read, [&](Store &store, sqlite3_int64 id) -> LONG {
        // Names come in fold order, and each is returned in its stored spelling.
        Statement q(store, "SELECT name, written FROM keys WHERE parent=? ORDER BY fold LIMIT 1 OFFSET ?");
        if (LONG e = stepToRow(q, id, index); e != ERROR_SUCCESS)
            return e;
        if (LONG e = copyName(q.columnText(0), name, nameSize); e != ERROR_SUCCESS)
            return e;
        // No class names are kept, so the class is always reported as empty.
        if (className && classSize && *classSize > 0)
            className[0] = 0;
        if (classSize)
            *classSize = 0;
        putFileTime(lastWriteTime, q.columnInt(1));
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD nameSize)
{
    // nameSize is passed by the address of this call's own copy, so the length written back never
    // reaches the caller.
    return RegEnumKeyEx(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                  LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    if (reserved || !valueName || !valueNameSize || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    return onKey(key, KEY_QUERY_VALUE, Transaction::Read, [&](Store &store, sqlite3_int64 id) -> LONG {
        Statement q(store, "SELECT name, type, data FROM vals WHERE key=? ORDER BY fold LIMIT 1 OFFSET ?");
        if (LONG e = stepToRow(q, id, index); e != ERROR_SUCCESS)
            return e;
        if (LONG e = copyName(q.columnText(0), valueName, valueNameSize); e != ERROR_SUCCESS)
            return e;
        if (type)
            *type = DWORD(q.columnInt(1));
        // As in RegQueryValueEx, the type is written before the data size is checked.
        return copyData(q.columnBlob(2), q.columnBytes(2), data, dataSize);
    });
}

LONG RegQueryInfoKey(HKEY key, LPSTR className, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                     LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                     LPDWORD maxValueLen, LPDWORD securityDescriptor, void *lastWriteTime)
{
    if (reserved)
        return ERROR_INVALID_PARAMETER;
    // Locks and checks access directly instead of using onKey; its first query also serves as the
    // check that the key still exists.
    std::lock_guard<std::mutex> lock(g_mutex);
    Target target;
    if (LONG e = resolve(key, &target); e != ERROR_SUCCESS)
        return e;
    if (!allowed(target, KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    Store &store = *target.store;
    return store.read([&]() -> LONG {
        Statement k(store, "SELECT written FROM keys WHERE id=?");
        const int found = k.bind(1, target.id).step();
        if (k.error() != ERROR_SUCCESS)
            return k.error();
        if (found != SQLITE_ROW)
            return ERROR_KEY_DELETED;
        putFileTime(lastWriteTime, k.columnInt(0));

        // Lengths are bytes of the UTF-8 name, from the cast to BLOB, not characters. coalesce
        // gives 0 for a key with no subkeys.
        Statement sub(store, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) "
                             "FROM keys WHERE parent=?");
        if (sub.bind(1, target.id).step() != SQLITE_ROW)
            return sub.error();
        if (subKeys)
            *subKeys = DWORD(sub.columnInt(0));
        if (maxSubKeyLen)
            *maxSubKeyLen = DWORD(sub.columnInt(1));

        // The largest value length is the stored length, with string terminators included.
        Statement val(store, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                             "coalesce(max(length(data)), 0) FROM vals WHERE key=?");
        if (val.bind(1, target.id).step() != SQLITE_ROW)
            return val.error();
        if (values)
            *values = DWORD(val.columnInt(0));
        if (maxValueNameLen)
            *maxValueNameLen = DWORD(val.columnInt(1));
        if (maxValueLen)
            *maxValueLen = DWORD(val.columnInt(2));

        // Class names and security descriptors are not kept, so they report as empty or zero.
        if (className && classSize && *classSize > 0)
            className[0] = 0;
        if (classSize)
            *classSize = 0;
        if (maxClassLen)
            *maxClassLen = 0;
        if (securityDescriptor)
            *securityDescriptor = 0;
        return ERROR_SUCCESS;
    });
}

void RegSetCommitHookForTesting(void (*hook)())
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Set under the lock so the hook cannot change while a call is running.
    kestrel_registry::g_commitHook = hook;
}

void RegCloseStoreForTesting()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The next call reopens the file through currentStore; open handles keep their own reference
    // and go on using it.
    g_store.reset();
}
