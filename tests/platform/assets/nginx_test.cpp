#include <gtest/gtest.h>

#include <filesystem>

#include "nginx_fixture.h"
#include "test_package.h"

namespace fs = std::filesystem;
using namespace assets;

namespace {

class NginxTest : public assets_test::PackageFixture {
protected:
    std::unique_ptr<assets_test::Nginx> nginx;
    void SetUp() override {
        if (assets_test::Nginx::Binary().empty()) GTEST_SKIP() << "nginx is not installed";
        PackageFixture::SetUp();
        fs::create_directories(dir.Path() / "cdn");
        nginx = std::make_unique<assets_test::Nginx>(dir.Path() / "cdn", dir.Path() / "nginx");
        ASSERT_TRUE(nginx->Running());
    }
    void TearDown() override {
        PackageFixture::TearDown();
        nginx.reset();
    }
    std::shared_ptr<Package> Updated(const std::string& version) {
        auto p = AssetManager::CreatePackage("DefaultPackage");
        std::string base = nginx->Url("/DefaultPackage/" + version);
        HostPlayModeParameters params;
        params.cacheFileSystem = FileSystemParameters::Cache(std::make_shared<assets_test::Remote>(base, base));
        auto init = p->InitializeAsync(params);
        Await(init);
        auto update = p->UpdatePackageManifestAsync(version);
        Await(update);
        EXPECT_EQ(update->Status(), OperationStatus::Succeed) << update->Error();
        return p;
    }
};

}  // namespace

// An earlier run stopped in the middle of two files: one part file holds a true prefix and
// resumes with a range that nginx answers; the other holds wrong bytes, fails verification,
// and is fetched again whole. Nothing unverified ever shows in the cache.
TEST_F(NginxTest, LeftoverPartFilesResumeOrRestartAgainstARealServer) {
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = Updated("1.0.0");
    const BundleInfo* big = nullptr;
    const BundleInfo* other = nullptr;
    for (auto& b : v1.manifest.bundles) (b.size > 300'000 ? big : other) = &b;
    ASSERT_TRUE(big && other);
    fs::create_directories(CacheDir() / "downloads");
    std::string bigBytes = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / big->name);
    WriteFileAtomic(CacheDir() / "downloads" / (big->name + ".part"), bigBytes.substr(0, 150'000));
    WriteFileAtomic(CacheDir() / "downloads" / (other->name + ".part"), std::string(other->size / 2, 'z'));

    auto d = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d->TotalDownloadCount(), static_cast<int>(v1.manifest.bundles.size()));
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    for (auto& b : v1.manifest.bundles) {
        EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / b.name)), b.hash) << b.name;
        EXPECT_FALSE(fs::exists(CacheDir() / "downloads" / (b.name + ".part"))) << b.name;
    }
    std::string log = nginx->AccessLog();
    EXPECT_NE(log.find(big->name + " 206 \"bytes=150000-\""), std::string::npos) << log;
    // The wrong prefix was asked to be continued, refused by its hash, then fetched whole.
    EXPECT_NE(log.find(other->name + " 206 \"bytes=" + std::to_string(other->size / 2) + "-\""), std::string::npos) << log;
    EXPECT_NE(log.find(other->name + " 200 \"-\""), std::string::npos) << log;
}

// A host that ignores ranges answers a resume with the whole file (200): the part file starts
// over instead of getting the whole file appended to its prefix, so both files verify on the
// first request, the one with a wrong prefix too.
TEST_F(NginxTest, HostIgnoringRangesRestartsThePartFileInsteadOfAppending) {
    nginx = std::make_unique<assets_test::Nginx>(dir.Path() / "cdn", dir.Path() / "nginx-noranges", /*ranges=*/false);
    ASSERT_TRUE(nginx->Running());
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = Updated("1.0.0");
    const BundleInfo* big = nullptr;
    const BundleInfo* other = nullptr;
    for (auto& b : v1.manifest.bundles) (b.size > 300'000 ? big : other) = &b;
    ASSERT_TRUE(big && other);
    fs::create_directories(CacheDir() / "downloads");
    std::string bigBytes = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / big->name);
    WriteFileAtomic(CacheDir() / "downloads" / (big->name + ".part"), bigBytes.substr(0, 150'000));
    WriteFileAtomic(CacheDir() / "downloads" / (other->name + ".part"), std::string(other->size / 2, 'z'));

    auto d = p->CreateResourceDownloader(10, 1);   // one try: a wasted one would fail the download
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(d->CurrentDownloadBytes(), d->TotalDownloadBytes());
    for (auto& b : v1.manifest.bundles)
        EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / b.name)), b.hash) << b.name;
    std::string log = nginx->AccessLog();
    EXPECT_NE(log.find(big->name + " 200 \"bytes=150000-\""), std::string::npos) << log;
    EXPECT_NE(log.find(other->name + " 200 \"bytes=" + std::to_string(other->size / 2) + "-\""), std::string::npos)
        << log;
}
