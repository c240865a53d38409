#pragma once
// Loaded assets. A data record loads as the C++ type the caller asks for (any type derived
// from Asset with a JSON reader: a member `void ReadJson(const nlohmann::ordered_json&)` or
// a `from_json` that nlohmann finds); a text asset holds the raw bytes. A load that names no
// type makes the record's own type when it is registered (AssetTypes), else a RecordAsset.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace assets {

class Asset {
public:
    virtual ~Asset() = default;
    const std::string& name() const { return name_; }   // the location it was loaded from
private:
    friend struct AssetAccess;
    std::string name_;
};

class TextAsset : public Asset {
public:
    const std::string& bytes() const { return bytes_; }
    std::string_view text() const { return bytes_; }
private:
    friend struct AssetAccess;
    std::string bytes_;
};

// A record of a type the caller did not name and nobody registered, and scene files.
class RecordAsset : public Asset {
public:
    const nlohmann::ordered_json& json() const { return json_; }
private:
    friend struct AssetAccess;
    nlohmann::ordered_json json_;
};

template <class T>
void ReadRecord(const nlohmann::ordered_json& json, T& record) {
    if constexpr (requires { record.ReadJson(json); }) record.ReadJson(json);
    else json.get_to(record);
}

class AssetTypes {
public:
    using Maker = std::function<std::shared_ptr<Asset>(const nlohmann::ordered_json&)>;
    template <class T>
    static void Register(const std::string& typeName) {
        static_assert(std::is_base_of_v<Asset, T>, "a record type derives from assets::Asset");
        Register(typeName, [](const nlohmann::ordered_json& j) -> std::shared_ptr<Asset> {
            auto t = std::make_shared<T>();
            ReadRecord(j, *t);
            return t;
        });
    }
    static void Register(const std::string& typeName, Maker maker);
    static void Unregister(const std::string& typeName);
    static Maker Find(const std::string& typeName);   // empty when none is registered
};

}  // namespace assets
