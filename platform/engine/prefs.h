#pragma once
// The persistent key-value settings store (integers and texts), on SQLite. Every set is
// its own committed transaction, so a crash never loses an acknowledged write.
#include <string>

namespace engine {

class PlayerPrefs {
public:
    // Opens (creating) the store file; defaults to persistentDataPath + "/settings.db" on
    // first use. Throws std::runtime_error when the file cannot be opened.
    static void Open(const std::string& path);
    static void Close();

    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void Save() {}   // every set is already durable
};

}  // namespace engine
