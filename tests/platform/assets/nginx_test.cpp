#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "support/nginx_host.h"
#include "test_package.h"

namespace fs = std::filesystem;
using namespace assets;

namespace {

class NginxTest : public assets_test::PackageFixture {
protected:
    std::unique_ptr<testsupport::NginxHost> nginx;
    void SetUp() override {
        if (!testsupport::NginxHost::Available()) GTEST_SKIP() << "nginx is not installed";
        PackageFixture::SetUp();
        nginx = std::make_unique<testsupport::NginxHost>(dir.Path() / "cdn", dir.Path() / "nginx");
    }
    // How the host answered the file: "STATUS RANGE" a request, RANGE "-" when none was asked.
    std::vector<std::string> Answers(const std::string& file) const {
        std::vector<std::string> out;
        for (const auto& r : nginx->Requests())
            if (r.FileName() == file) out.push_back(std::to_string(r.status) + " " + (r.range.empty() ? "-" : r.range));
        return out;
    }
    static bool Has(const std::vector<std::string>& answers, const std::string& answer) {
        return std::find(answers.begin(), answers.end(), answer) != answers.end();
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
    core::WriteFileAtomically(CacheDir() / "downloads" / (big->name + ".part"), bigBytes.substr(0, 150'000));
    core::WriteFileAtomically(CacheDir() / "downloads" / (other->name + ".part"), std::string(other->size / 2, 'z'));

    auto d = p->CreateResourceDownloader(10, 3);
    EXPECT_EQ(d->TotalDownloadCount(), static_cast<int>(v1.manifest.bundles.size()));
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    for (auto& b : v1.manifest.bundles) {
        EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / b.name)), b.hash) << b.name;
        EXPECT_FALSE(fs::exists(CacheDir() / "downloads" / (b.name + ".part"))) << b.name;
    }
    EXPECT_TRUE(Has(Answers(big->name), "206 bytes=150000-")) << testing::PrintToString(Answers(big->name));
    // The wrong prefix was asked to be continued, refused by its hash, then fetched whole.
    const auto others = Answers(other->name);
    EXPECT_TRUE(Has(others, "206 bytes=" + std::to_string(other->size / 2) + "-")) << testing::PrintToString(others);
    EXPECT_TRUE(Has(others, "200 -")) << testing::PrintToString(others);
}

// A host that ignores ranges answers a resume with the whole file (200): the part file starts
// over instead of getting the whole file appended to its prefix, so both files verify on the
// first request, the one with a wrong prefix too.
TEST_F(NginxTest, HostIgnoringRangesRestartsThePartFileInsteadOfAppending) {
    nginx.reset();
    nginx = std::make_unique<testsupport::NginxHost>(dir.Path() / "cdn", dir.Path() / "nginx-noranges", /*ranges=*/false);
    WriteSource(1);
    BuildResult v1 = Build("1.0.0", false);
    auto p = Updated("1.0.0");
    const BundleInfo* big = nullptr;
    const BundleInfo* other = nullptr;
    for (auto& b : v1.manifest.bundles) (b.size > 300'000 ? big : other) = &b;
    ASSERT_TRUE(big && other);
    fs::create_directories(CacheDir() / "downloads");
    std::string bigBytes = ReadFile(dir.Path() / "cdn/DefaultPackage/1.0.0" / big->name);
    core::WriteFileAtomically(CacheDir() / "downloads" / (big->name + ".part"), bigBytes.substr(0, 150'000));
    core::WriteFileAtomically(CacheDir() / "downloads" / (other->name + ".part"), std::string(other->size / 2, 'z'));

    auto d = p->CreateResourceDownloader(10, 1);   // one try: a wasted one would fail the download
    d->BeginDownload();
    Await(d);
    ASSERT_EQ(d->Status(), OperationStatus::Succeed) << d->Error();
    EXPECT_EQ(d->CurrentDownloadBytes(), d->TotalDownloadBytes());
    for (auto& b : v1.manifest.bundles)
        EXPECT_EQ(HashBytes(ReadFile(CacheDir() / "bundles" / b.name)), b.hash) << b.name;
    EXPECT_TRUE(Has(Answers(big->name), "200 bytes=150000-")) << testing::PrintToString(Answers(big->name));
    const auto others = Answers(other->name);
    EXPECT_TRUE(Has(others, "200 bytes=" + std::to_string(other->size / 2) + "-")) << testing::PrintToString(others);
}
