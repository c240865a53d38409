#include "StartBoot/UserEventDefine.h"

namespace {
template <class T>
void Send() {
    T msg;
    events::UniEvent::SendMessage(msg);
}
}  // namespace

void UserEventDefine::UserTryInitialize::SendEventMessage() { Send<UserTryInitialize>(); }
void UserEventDefine::UserBeginDownloadWebFiles::SendEventMessage() { Send<UserBeginDownloadWebFiles>(); }
void UserEventDefine::UserTryRequestPackageVersion::SendEventMessage() { Send<UserTryRequestPackageVersion>(); }
void UserEventDefine::UserTryUpdatePackageManifest::SendEventMessage() { Send<UserTryUpdatePackageManifest>(); }
void UserEventDefine::UserTryDownloadWebFiles::SendEventMessage() { Send<UserTryDownloadWebFiles>(); }
