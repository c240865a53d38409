#include "StartBoot/Notice/LocalNoticeFileMgr.h"

#include <stdexcept>

#include "StartBoot/NetworkURL.h"
#include "core/log.h"
#include "net/web_request.h"

namespace Quorvane {

namespace {

using RKGameKit::ENetWorkType;
using RKGameKit::NetworkURL;

class NoticeHost final : public engine::Component {};

}  // namespace

const std::vector<LocalNoticeFileMgr::NoticeSource>& LocalNoticeFileMgr::NoticeSources() {
    static const std::vector<NoticeSource> sources{
        {NoticeType::Activity, &NetworkURL::GetActivityNoticeConfigURL},
        {NoticeType::Update, &NetworkURL::GetUpdateNoticeConfigURL},
        {NoticeType::Info, &NetworkURL::GetInfoNoticeConfigURL},
    };
    return sources;
}

LocalNoticeFileMgr& LocalNoticeFileMgr::Instance() {
    static LocalNoticeFileMgr instance;
    return instance;
}

engine::Component& LocalNoticeFileMgr::Host() {
    if (auto* host = host_.get()) return *host;
    auto object = engine::SceneObject::Create("LocalNoticeFileMgr");
    engine::SceneObject::DontDestroyOnLoad(object.get());
    auto* host = object->AddComponent<NoticeHost>();
    host_ = host->WeakSelf<engine::Component>();
    return *host;
}

engine::Routine LocalNoticeFileMgr::OnGetNoticeListFromUrl() {
    NoticeList notices;
    std::vector<std::string> failures;
    lastRequestSucceeded_ = true;
    lastErrorMessage_.clear();

    for (const auto& source : NoticeSources()) {
        const std::string typeName = ToString(source.Type);
        const std::string url = source.GetUrl(ENetWorkType::External);
        if (url.empty()) {
            lastRequestSucceeded_ = false;
            failures.push_back(typeName + "公告地址为空");
            continue;
        }
        bool ok = false;
        std::string text, error;
        co_await LoadRemoteText(url, typeName, [&](bool success, const std::string& body, const std::string& err) {
            ok = success;
            text = body;
            error = err;
        });
        if (!ok || text.empty()) {
            lastRequestSucceeded_ = false;
            failures.push_back(error.empty() ? typeName + "公告返回为空" : error);
            continue;
        }
        try {
            auto list = ParseNoticeList(text, source.Type);
            notices.insert(notices.end(), list.begin(), list.end());
        } catch (const std::exception& e) {
            lastRequestSucceeded_ = false;
            failures.push_back(typeName + "公告解析失败: " + e.what());
        }
    }

    // A run in which no source answered says nothing about the announcements: the store keeps
    // what an earlier run brought rather than being emptied by a network failure.
    if (failures.size() < NoticeSources().size()) NoticeUIMgr::Instance().SetNoticeData(std::move(notices));
    for (std::size_t i = 0; i < failures.size(); ++i) {
        if (i) lastErrorMessage_ += " | ";
        lastErrorMessage_ += failures[i];
    }
}

engine::Routine LocalNoticeFileMgr::LoadRemoteText(std::string url, std::string logName, TextCallback action) {
    auto request = net::WebRequest::Get(url, NoticeRequestTimeoutSeconds);
    co_await request;
    if (request->Succeeded()) {
        const std::string text = request->Text();
        request->Dispose();
        action(true, text, "");
    } else {
        const std::string message =
            "Get notice config failed: " + logName + ", url: " + url + ", error: " + request->Error();
        request->Dispose();
        core::Log::Error(message);
        action(false, "", message);
    }
}

NoticeList LocalNoticeFileMgr::ParseNoticeList(const std::string& json, NoticeType type) {
    const jsonmap::Json doc = jsonmap::ParseDocument(json);
    // The list reader would turn a null element into an empty announcement; a list that holds
    // one is broken as a whole.
    if (doc.is_null()) throw std::runtime_error("the document is null");
    if (!doc.is_array()) throw std::runtime_error("the document is not an array");
    for (std::size_t i = 0; i < doc.size(); ++i)
        if (doc[i].is_null()) throw std::runtime_error("element " + std::to_string(i) + " is null");
    // Announcement documents match keys also when their letter case differs.
    auto read = jsonmap::FromJson<std::vector<NoticeInfo>>(doc, jsonmap::Options{.ignoreCase = true});
    NoticeList list;
    list.reserve(read.size());
    for (auto& notice : read) {
        notice.noticeType = static_cast<std::int32_t>(type);
        list.push_back(std::make_shared<NoticeInfo>(std::move(notice)));
    }
    return list;
}

void LocalNoticeFileMgr::GetNoticeImg(std::int32_t id, std::string link, NoticeImageCallback action) {
    Host().StartCoroutine(OnGetNoticeImg(id, std::move(link), std::move(action)));
}

engine::Routine LocalNoticeFileMgr::OnGetNoticeImg(std::int32_t id, std::string link, NoticeImageCallback action) {
    if (link.empty()) {
        if (action) action(nullptr);
        co_return;
    }
    auto request = net::WebRequest::GetTexture(link, NoticeImageTimeoutSeconds);
    co_await request;
    if (request->Succeeded()) {
        // Shared: a caller still showing the previous picture keeps it alive.
        curTexture_ = request->Texture();
        request->Dispose();
        if (action) action(curTexture_);
    } else {
        core::Log::Error("Get notice image failed: " + std::to_string(id) + ", url: " + link +
                         ", error: " + request->Error());
        request->Dispose();
        if (action) action(nullptr);
    }
}

void LocalNoticeFileMgr::ReleaseTexture() { curTexture_.reset(); }

}  // namespace Quorvane
