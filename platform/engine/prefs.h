#pragma once
// The persistent key-value settings store (integers, floats and texts), on SQLite. Every
// set is its own committed transaction, so a crash never loses an acknowledged write.
// A key holds one kind of value: reading it as another kind gives the default. A set that
// cannot be written throws std::runtime_error; a read that fails is logged and gives the
// default. Thread-safe.
#include <string>

namespace engine {

class PlayerPrefs {
public:
    // Opens (creating) the store file; without Open (or after Close) the first use opens
    // persistentDataPath + "/settings.db". Throws std::runtime_error when the file cannot be
    // opened.
    static void Open(const std::string& path);
    static void Close();

    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetInt(const std::string& key, int value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void SetFloat(const std::string& key, float value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetString(const std::string& key, const std::string& value);
    static void DeleteAll();
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void Save() {}   // every set is already durable
};

}  // namespace engine
