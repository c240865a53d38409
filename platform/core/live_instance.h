#pragma once
// The one object of a long-lived service that lives now. The service claims the slot as it is
// made and releases it as it ends; its layer reaches it through Get() (which throws when none
// lives) or Current() (null then, for what only ends work or reads counts). The owner that
// makes and ends these services is the program's runtime object, so the messages name it.
//
//   core::LiveInstance<Engine> g_engine{"net", "an", "I/O engine"};
//   Engine::Engine() { g_engine.Claim(this); ... }   // "net: an I/O engine already runs"
//   Engine& Engine::Instance() { return g_engine.Get(); }
//                                // "net: no I/O engine runs (it is made by runtime::Runtime)"
//
// Claim and Release come from the thread that makes and ends the service; Get and Current
// from any thread.
#include <atomic>
#include <stdexcept>
#include <string>

namespace core {

template <class T>
class LiveInstance {
public:
    // `layer` prefixes the messages; `article` and `name` say what the service is.
    constexpr LiveInstance(const char* layer, const char* article, const char* name)
        : layer_(layer), article_(article), name_(name) {}
    LiveInstance(const LiveInstance&) = delete;
    LiveInstance& operator=(const LiveInstance&) = delete;

    // Throws std::logic_error when another one lives.
    void Claim(T* object) {
        T* none = nullptr;
        if (!slot_.compare_exchange_strong(none, object))
            throw std::logic_error(std::string(layer_) + ": " + article_ + " " + name_ + " already runs");
    }
    // Empties the slot if `object` holds it.
    void Release(T* object) {
        T* expected = object;
        slot_.compare_exchange_strong(expected, nullptr);
    }

    T* Current() const { return slot_.load(); }
    T& Get() const {
        if (T* object = slot_.load()) return *object;
        throw std::logic_error(std::string(layer_) + ": no " + name_ + " runs (it is made by runtime::Runtime)");
    }

private:
    const char* layer_;
    const char* article_;
    const char* name_;
    std::atomic<T*> slot_{nullptr};
};

}  // namespace core
