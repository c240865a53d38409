#pragma once
#include <cstdint>
#include <string>

namespace Quorvane {

// Kind of an announcement; travels in JSON as its integer value.
enum class NoticeType : std::int32_t {
    None = 0,
    Activity = 1,
    Update = 2,
    Info = 3,
};

// The enumerator's name, or the plain number for a value without a name.
std::string ToString(NoticeType type);

}  // namespace Quorvane
