#pragma once
#include <string>
#include <vector>

#include "core/log.h"

// Collects the engine log's error lines while in scope.
class ErrorLines {
public:
    ErrorLines() {
        token_ = core::Log::Subscribe([this](const std::string& m, const std::string&, core::LogType t) {
            if (t == core::LogType::Error) lines.push_back(m);
        });
    }
    ~ErrorLines() { core::Log::Unsubscribe(token_); }
    std::vector<std::string> lines;

private:
    int token_;
};
