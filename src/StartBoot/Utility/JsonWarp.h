#pragma once
// A configuration table as it travels: the row class's name, the name of the row field that
// holds the key, and the rows in order. Construction leaves all three absent.
#include <optional>
#include <string>
#include <vector>

#include "json/jsonmap.h"

template <class T>
struct JsonWarp {
    std::optional<std::string> m_sClass;
    std::optional<std::string> m_sKey;
    std::optional<std::vector<T>> m_szItems;
};

template <class T>
void QuorvJsonRead(const jsonmap::Json& json, JsonWarp<T>& warp, const jsonmap::Options& options) {
    jsonmap::detail::ReadField(json, "m_sClass", warp.m_sClass, options);
    jsonmap::detail::ReadField(json, "m_sKey", warp.m_sKey, options);
    jsonmap::detail::ReadField(json, "m_szItems", warp.m_szItems, options);
}

template <class T>
void QuorvJsonWrite(jsonmap::Json& json, const JsonWarp<T>& warp) {
    json["m_sClass"] = jsonmap::detail::WriteValue(warp.m_sClass);
    json["m_sKey"] = jsonmap::detail::WriteValue(warp.m_sKey);
    json["m_szItems"] = jsonmap::detail::WriteValue(warp.m_szItems);
}
