#pragma once
// Long-running operations of the asset manager. The manager starts an operation (its start
// hook runs at once) and advances it once a frame, in its per-frame update, until its status
// says succeeded or failed. Routines await them: `co_await *op` or `co_await op`.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace assets {

enum class OperationStatus { None, Processing, Succeed, Failed };
const char* ToString(OperationStatus status);

class AssetManager;

class AsyncOperationBase : public std::enable_shared_from_this<AsyncOperationBase> {
public:
    virtual ~AsyncOperationBase() = default;

    OperationStatus Status() const { return status_; }
    // Error text of a failed operation (empty otherwise).
    const std::string& Error() const { return error_; }
    float Progress() const { return progress_; }
    bool IsDone() const { return status_ == OperationStatus::Succeed || status_ == OperationStatus::Failed; }

    // Runs on the main thread when the operation finishes; at once when it has finished.
    void Completed(std::function<void(AsyncOperationBase&)> callback);

    // Ends a running operation as failed ("aborted") and calls its abort hook.
    void Abort();

protected:
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnAbort() {}

    // Finishing (Succeed or Failed) runs the completion callbacks.
    void SetStatus(OperationStatus status, std::string error = {});
    void SetProgress(float progress) { progress_ = progress; }

private:
    friend class AssetManager;
    void InternalStart();
    void InternalUpdate();
    OperationStatus status_ = OperationStatus::None;
    std::string error_;
    float progress_ = 0;
    std::vector<std::function<void(AsyncOperationBase&)>> completed_;
};

// The base of the game's own long-running operations, started with
// AssetManager::StartOperation. A derived operation sets its status itself.
class GameAsyncOperation : public AsyncOperationBase {
protected:
    void OnStart() override = 0;
    void OnUpdate() override = 0;
    void OnAbort() override = 0;
    using AsyncOperationBase::SetStatus;
};

}  // namespace assets
