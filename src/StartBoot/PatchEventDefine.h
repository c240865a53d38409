#pragma once
// Messages from the patch states to the start-up window. Each is made for one send and
// delivered at once to every listener of its type.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "assets/package.h"
#include "events/events.h"

class PatchEventDefine {
public:
    // Package initialisation failed; `Error` is its reason (empty when it gave none).
    class InitializeFailed : public events::IEventMessage {
    public:
        std::string Error;
        static void SendEventMessage(std::string error = {});
    };

    // A patch state was entered; `Tips` is its step text.
    class PatchStepsChange : public events::IEventMessage {
    public:
        std::string Tips;
        static void SendEventMessage(std::string tips);
    };

    // Files must be downloaded before the game can start.
    class FoundUpdateFiles : public events::IEventMessage {
    public:
        std::int32_t TotalCount = 0;
        std::int64_t TotalSizeBytes = 0;
        static void SendEventMessage(std::int32_t totalCount, std::int64_t totalSizeBytes);
    };

    // Download progress. Installed directly as the downloader's progress callback.
    class DownloadUpdate : public events::IEventMessage {
    public:
        std::int32_t TotalDownloadCount = 0;
        std::int32_t CurrentDownloadCount = 0;
        std::int64_t TotalDownloadSizeBytes = 0;
        std::int64_t CurrentDownloadSizeBytes = 0;
        static void SendEventMessage(const assets::DownloadProgress& progress);
    };

    // For the game layer: the version request failed.
    class PackageVersionRequestFailed : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // For the game layer: the manifest update failed.
    class PackageManifestUpdateFailed : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // A file could not be downloaded. Installed directly as the downloader's error callback.
    class WebFileDownloadFailed : public events::IEventMessage {
    public:
        std::string FileName;
        std::string Error;
        static void SendEventMessage(const assets::DownloadError& error);
    };
};

// Raised by a message handler that is handed a type outside its table; the text is the
// message type's name. Only a listener table that disagrees with its handler gets there.
class NotImplementedError : public std::logic_error {
public:
    explicit NotImplementedError(const std::string& typeName) : std::logic_error(typeName) {}
};
