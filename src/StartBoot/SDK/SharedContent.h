#pragma once
// What the game layer hands to CorvelSdk::shared: the app, a link, a picture (file or
// address) or a video, with a text. Made by a fluent Builder; a SharedContent shares its
// builder, so later changes to the builder show through every record built from it.
#include <cstdint>
#include <memory>
#include <vector>

#include "StartBoot/SDK/SdkText.h"

class LinkContent {
public:
    LinkContent() = default;
    void setUrl(corvelsdk::Text value) { url = std::move(value); }
    const corvelsdk::Text& getUrl() const { return url; }
private:
    corvelsdk::Text url;
};

class PictureLocalContent {
public:
    PictureLocalContent() = default;
    void setPath(corvelsdk::Text value) { path = std::move(value); }
    const corvelsdk::Text& getPath() const { return path; }
private:
    corvelsdk::Text path;
};

class PictureUrlContent {
public:
    PictureUrlContent() = default;
    void setUrl(corvelsdk::Text value) { url = std::move(value); }
    const corvelsdk::Text& getUrl() const { return url; }
private:
    corvelsdk::Text url;
};

class VideoContent {
public:
    VideoContent() = default;
    void setDescription(corvelsdk::Text value) { description = std::move(value); }
    void setVideoPath(corvelsdk::Text value) { videoPath = std::move(value); }
    const corvelsdk::Text& getDescription() const { return description; }
    const corvelsdk::Text& getVideoPath() const { return videoPath; }
private:
    corvelsdk::Text description;
    corvelsdk::Text videoPath;
};

using PictureUrlList = std::vector<std::shared_ptr<PictureUrlContent>>;
using PictureLocalList = std::vector<std::shared_ptr<PictureLocalContent>>;

class SharedContent {
public:
    // Kinds of a share; any other kind, 0 included, is no share at all.
    static constexpr std::int32_t SHARED_APP = 1;
    static constexpr std::int32_t SHARED_LINK = 2;
    static constexpr std::int32_t SHARED_PICTURE_PATH = 3;
    static constexpr std::int32_t SHARED_PICTURE_URL = 4;
    static constexpr std::int32_t SHARED_VIDEO = 5;

    class Builder : public std::enable_shared_from_this<Builder> {
    public:
        Builder() = default;

        std::int32_t mSharedType = 0;
        corvelsdk::Text text;
        std::shared_ptr<LinkContent> linkContent;
        std::shared_ptr<VideoContent> videoContent;
        std::shared_ptr<PictureUrlList> pictureUrlList;      // absent until the first address is added
        std::shared_ptr<PictureLocalList> pictureLocalList;  // absent until the first file is added

        // The kind is the one set by the last of these calls (an absent picture changes nothing).
        Builder& setText(corvelsdk::Text value);
        Builder& sharedApp();
        Builder& shareLink(std::shared_ptr<LinkContent> link);
        Builder& addPictureLocal(std::shared_ptr<PictureLocalContent> picture);
        Builder& addPictureUrl(std::shared_ptr<PictureUrlContent> picture);
        Builder& addVideo(std::shared_ptr<VideoContent> video);
        // A record on this very builder, which must be held by a shared pointer (newBuilder
        // gives one); throws std::logic_error otherwise.
        std::shared_ptr<SharedContent> build();
    };

    static std::shared_ptr<Builder> newBuilder();
    // An absent builder counts as an empty one (no share).
    explicit SharedContent(std::shared_ptr<Builder> builder);

    std::int32_t getSharedType() const { return builder->mSharedType; }
    const corvelsdk::Text& getText() const { return builder->text; }
    std::shared_ptr<LinkContent> getLinkContent() const { return builder->linkContent; }
    std::shared_ptr<VideoContent> getVideoContent() const { return builder->videoContent; }
    std::shared_ptr<PictureUrlList> getPictureUrlList() const { return builder->pictureUrlList; }
    std::shared_ptr<PictureLocalList> getPictureLocalList() const { return builder->pictureLocalList; }

private:
    std::shared_ptr<Builder> builder;
};
