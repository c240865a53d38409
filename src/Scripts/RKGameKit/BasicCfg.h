#pragma once
// Base of a configuration row.
#include <cstdint>
#include <string_view>

namespace RKGameKit {

class BasicCfg {
public:
    virtual ~BasicCfg() = default;
    virtual std::int32_t Id() const = 0;
    // Parses one data row; rows that do not parse text write a warning and report false.
    virtual bool ParseDataRow(std::string_view str);
};

}  // namespace RKGameKit
