/*
 * Builds share records through a chain of calls on one Builder. Each content call stores its part
 * and sets the kind, so the last one decides what is shared while parts stored earlier stay in
 * place. A SharedContent copies nothing and reads through the builder it holds.
 */
#include "StartBoot/SDK/SharedContent.h"

#include <stdexcept>

SharedContent::Builder& SharedContent::Builder::setText(corvelsdk::Text value) {
    // Leaves the kind alone, so a text by itself is still no share.
    text = std::move(value);
    return *this;
}

SharedContent::Builder& SharedContent::Builder::sharedApp() {
    mSharedType = SHARED_APP;
    return *this;
}

SharedContent::Builder& SharedContent::Builder::shareLink(std::shared_ptr<LinkContent> link) {
    // The kind changes even when the link is null; a reader of the record must check the link
    // itself.
    mSharedType = SHARED_LINK;
    linkContent = std::move(link);
    return *this;
}

SharedContent::Builder& SharedContent::Builder::addPictureLocal(std::shared_ptr<PictureLocalContent> picture) {
    if (!picture) return *this;
    // Adding a file after an address switches the kind to files but keeps the address list.
    mSharedType = SHARED_PICTURE_PATH;
    if (!pictureLocalList) pictureLocalList = std::make_shared<PictureLocalList>();
    pictureLocalList->push_back(std::move(picture));
    return *this;
}

SharedContent::Builder& SharedContent::Builder::addPictureUrl(std::shared_ptr<PictureUrlContent> picture) {
    if (!picture) return *this;
    mSharedType = SHARED_PICTURE_URL;
    if (!pictureUrlList) pictureUrlList = std::make_shared<PictureUrlList>();
    pictureUrlList->push_back(std::move(picture));
    return *this;
}

SharedContent::Builder& SharedContent::Builder::addVideo(std::shared_ptr<VideoContent> video) {
    mSharedType = SHARED_VIDEO;
    videoContent = std::move(video);
    return *this;
}

std::shared_ptr<SharedContent> SharedContent::Builder::build() {
    // The lock is empty for a builder on the stack, which a record could not keep alive.
    auto self = weak_from_this().lock();
    if (!self) throw std::logic_error("SharedContent::Builder::build: the builder must be held by a shared pointer");
    return std::make_shared<SharedContent>(std::move(self));
}

std::shared_ptr<SharedContent::Builder> SharedContent::newBuilder() { return std::make_shared<Builder>(); }

// The getters use the builder unchecked, so it must never be null.
SharedContent::SharedContent(std::shared_ptr<Builder> b) : builder(b ? std::move(b) : std::make_shared<Builder>()) {}
