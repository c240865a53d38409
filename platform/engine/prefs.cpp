/*
 * Keeps typed key-value settings in a SQLite table. The PlayerPrefs functions take one mutex and
 * pass the call to a single Store, which opens its database on first use and keeps its three keyed
 * statements prepared until Close. Values keep the type they were written with, and a getter for
 * another type returns the caller's default instead of converting. Reads go through a helper that
 * logs a failure and reports the key as absent, whereas errors from opening, writing and deleting
 * reach the caller as exceptions.
 */
#include "engine/prefs.h"

#include <sqlite3.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include "core/log.h"
#include "engine/application.h"

namespace engine {

namespace {

using Value = std::variant<std::int64_t, double, std::string>;

// Owns the connection and its statements and does no locking itself; callers hold M() around each
// call. A statement is reset after each use, because SQLite refuses new bindings on one that is
// still being stepped.
class Store {
public:
    ~Store() { Close(); }

    void Open(const std::string& path) {
        Close();
        std::error_code ec;
        auto dir = std::filesystem::path(path).parent_path();
        // An error here is not examined: if the directory is really missing, the open below fails
        // and reports it.
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite usually returns a handle even when opening fails. It carries the error text,
            // so the text is copied before the handle is closed.
            std::string why = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw std::runtime_error("cannot open the settings store " + path + ": " + why);
        }
        // Stored before the set-up statements, since Exec works on db_ and Close in the handler
        // needs it to release the connection.
        db_ = db;
        // Another connection's lock is waited for up to 2000 ms before a statement fails as busy.
        sqlite3_busy_timeout(db_, 2000);
        try {
            // WAL with full sync: each commit is on disk before the set returns.
            Exec("PRAGMA journal_mode=WAL");
            Exec("PRAGMA synchronous=FULL");
            // The value column has no declared type, so SQLite applies no conversion and a double
            // 3.0 comes back as a float, not as the integer 3. Get depends on this to tell the
            // types apart.
            Exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID");
        } catch (const std::exception& e) {
            Close();
            throw std::runtime_error("cannot open the settings store " + path + ": " + e.what());
        }
        path_ = path;
    }

    void Close() {
        if (!db_) return;
        // Statements must be finalized before sqlite3_close, which otherwise refuses to close the
        // connection. Finalizing a null one does nothing, and nulling the slots makes Prepare
        // compile afresh for the next connection.
        for (auto* s : {get_, set_, del_}) sqlite3_finalize(s);
        get_ = set_ = del_ = nullptr;
        sqlite3_close(db_);
        db_ = nullptr;
    }

    // Opens the default path whenever no connection exists. After Close, the next access therefore
    // lands there, even if Open had named another file.
    void EnsureOpen() {
        if (!db_) Open(Application::persistentDataPath() + "/settings.db");
    }

    std::optional<Value> Get(const std::string& key) {
        EnsureOpen();
        sqlite3_stmt* s = Prepare(get_, "SELECT value FROM prefs WHERE key = ?1");
        Bind(s, key);
        std::optional<Value> out;
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            switch (sqlite3_column_type(s, 0)) {
                case SQLITE_INTEGER: out = static_cast<std::int64_t>(sqlite3_column_int64(s, 0)); break;
                case SQLITE_FLOAT: out = sqlite3_column_double(s, 0); break;
                case SQLITE_TEXT: {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
                    // The byte count is asked for after the text, as SQLite advises, and keeps
                    // strings with embedded zero bytes whole. The copy is made before the reset
                    // below, which invalidates the pointer.
                    out = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
                    break;
                }
                // NULL and blob values leave the result empty, so the key reads as absent.
                default: break;
            }
        } else if (rc != SQLITE_DONE) {
            std::string why = sqlite3_errmsg(db_);
            sqlite3_reset(s);
            throw std::runtime_error("cannot read the setting " + key + ": " + why);
        }
        sqlite3_reset(s);
        return out;
    }

    void Set(const std::string& key, const Value& value) {
        EnsureOpen();
        // One statement covers both new and existing keys. The new value replaces the old one
        // together with its type, so a key may change from integer to text.
        sqlite3_stmt* s = Prepare(set_, "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
        Bind(s, key);
        int rc = SQLITE_OK;
        if (auto* i = std::get_if<std::int64_t>(&value)) rc = sqlite3_bind_int64(s, 2, *i);
        else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(s, 2, *d);
        else {
            auto& t = std::get<std::string>(value);
            rc = sqlite3_bind_text(s, 2, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) Fail(s, "cannot write the setting " + key);
        StepDone(s, "cannot write the setting " + key);
    }

    void Delete(const std::string& key) {
        EnsureOpen();
        sqlite3_stmt* s = Prepare(del_, "DELETE FROM prefs WHERE key = ?1");
        Bind(s, key);
        StepDone(s, "cannot delete the setting " + key);
    }

    void DeleteAll() {
        EnsureOpen();
        Exec("DELETE FROM prefs");
    }

private:
    // Compiles on first use and keeps the result in the caller's slot. After a failure the slot
    // stays null, so the next call tries again.
    sqlite3_stmt* Prepare(sqlite3_stmt*& slot, const char* sql) {
        if (!slot && sqlite3_prepare_v2(db_, sql, -1, &slot, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("settings store: ") + sqlite3_errmsg(db_));
        return slot;
    }
    void Bind(sqlite3_stmt* s, const std::string& key) {
        if (sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            Fail(s, "settings store: cannot use the key " + key);
    }
    [[noreturn]] void Fail(sqlite3_stmt* s, const std::string& what) {
        // The message is copied first, because later calls on the connection can replace it. The
        // statement is then left reset and unbound, ready for its next use.
        std::string why = sqlite3_errmsg(db_);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        throw std::runtime_error(what + ": " + why);
    }
    void StepDone(sqlite3_stmt* s, const std::string& what) {
        if (sqlite3_step(s) != SQLITE_DONE) Fail(s, what);
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw std::runtime_error(why);
        }
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* set_ = nullptr;
    sqlite3_stmt* del_ = nullptr;
    std::string path_;
};

// Not recursive: a function that already holds it must not call Read, which locks it again.
std::mutex& M() {
    static std::mutex m;
    return m;
}
Store& St() {
    static Store store;
    return store;
}

// Turns any read failure, including a failed open, into a logged error and an empty result, so
// getters fall back to their defaults.
std::optional<Value> Read(const std::string& key) {
    std::lock_guard lock(M());
    try {
        return St().Get(key);
    } catch (const std::exception& e) {
        core::Log::Error(e.what());
        return std::nullopt;
    }
}

}  // namespace

void PlayerPrefs::Open(const std::string& path) {
    std::lock_guard lock(M());
    St().Open(path);
}

void PlayerPrefs::Close() {
    std::lock_guard lock(M());
    St().Close();
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    auto v = Read(key);
    if (!v) return defaultValue;
    auto* i = std::get_if<std::int64_t>(&*v);
    // An integer outside int gives the default instead of being cut off: 3000000000 exceeds
    // INT_MAX (2147483647), so defaultValue is returned.
    if (!i || *i < INT_MIN || *i > INT_MAX) return defaultValue;
    return static_cast<int>(*i);
}

void PlayerPrefs::SetInt(const std::string& key, int value) {
    std::lock_guard lock(M());
    St().Set(key, Value(static_cast<std::int64_t>(value)));
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    auto v = Read(key);
    if (!v) return defaultValue;
    // Only a stored float matches: after SetInt(key, 5), GetFloat returns the default, not 5.0.
    auto* d = std::get_if<double>(&*v);
    return d ? static_cast<float>(*d) : defaultValue;
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    std::lock_guard lock(M());
    // Widening to double is exact for finite floats, so GetFloat narrows back to the same value.
    St().Set(key, Value(static_cast<double>(value)));
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    auto v = Read(key);
    if (!v) return defaultValue;
    auto* s = std::get_if<std::string>(&*v);
    return s ? *s : defaultValue;
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    std::lock_guard lock(M());
    St().Set(key, Value(value));
}

// True for a value of any of the three types; false also when the read fails.
bool PlayerPrefs::HasKey(const std::string& key) { return Read(key).has_value(); }

// Deleting an absent key is no error, as a DELETE that matches no row still completes normally.
void PlayerPrefs::DeleteKey(const std::string& key) {
    std::lock_guard lock(M());
    St().Delete(key);
}

void PlayerPrefs::DeleteAll() {
    std::lock_guard lock(M());
    St().DeleteAll();
}

}  // namespace engine
