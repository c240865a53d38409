#pragma once
// Texts that travel to and from the publisher's SDK may be absent (a null reference on the
// Android side), which is not the same as empty.
#include <optional>
#include <string>

namespace corvelsdk {

using Text = std::optional<std::string>;

}  // namespace corvelsdk
