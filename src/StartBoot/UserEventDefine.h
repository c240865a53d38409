#pragma once
// Messages from the start-up window's OK buttons to the patch operation: the player's
// choices. None carries data.
#include "events/events.h"

class UserEventDefine {
public:
    // Initialise the package again.
    class UserTryInitialize : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // Start downloading the files that were found.
    class UserBeginDownloadWebFiles : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // Request the package version again.
    class UserTryRequestPackageVersion : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // Update the manifest again.
    class UserTryUpdatePackageManifest : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };

    // Make a new downloader and try the download again.
    class UserTryDownloadWebFiles : public events::IEventMessage {
    public:
        static void SendEventMessage();
    };
};
