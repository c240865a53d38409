// The HTML report as a page: made from the demo's built template (Chart.js inside), opened
// by headless Chromium with no network, and looked at in its screenshot. The screenshot stays
// beside this test program (benchmark_report*.png) for a person to look at. Chromium is one of
// the build's dependencies: without it these tests fail.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "Plugins/NuvexPerformanceTools/Runtime/Scripts/Benchmark/BenchmarkReport.h"

using namespace NuvexPerformanceTools;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return (fs::path(dir) / name).string();
    return {};
}

// Runs the program with its arguments (no shell), output to logFile; the exit status, or -1
// when it had to be killed after the limit.
int RunProgram(const std::vector<std::string>& args, const fs::path& logFile, std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::setpgid(0, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return -2;
    const auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // waiting on another process
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

struct Rgb {
    int r, g, b;
};

// Pixels of the image within a small distance of the colour.
long CountNear(const unsigned char* pixels, int width, int height, Rgb c, int tolerance = 40) {
    long n = 0;
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        const unsigned char* p = pixels + i * 3;
        if (std::abs(p[0] - c.r) + std::abs(p[1] - c.g) + std::abs(p[2] - c.b) <= tolerance) ++n;
    }
    return n;
}

struct Screenshot {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};
};

// Opens the page in headless Chromium with no network and loads its screenshot, which stays
// beside this test program under `shotName`.
void ShootPage(const std::string& html, const std::string& shotName, Screenshot& out) {
    const std::string chromium = FindOnPath("chromium");
    ASSERT_FALSE(chromium.empty()) << "chromium is not on PATH (scripts/install-deps.sh installs it)";
    char pattern[] = "/tmp/quorv-html-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path page = dir / "report.html";
    std::ofstream(page, std::ios::binary) << html;
    const fs::path shot = fs::path(QUORV_TEST_OUTPUT_DIR) / shotName;
    fs::remove(shot);
    std::vector<std::string> args{chromium,
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + (dir / "profile").string(),
                                  "--hide-scrollbars",
                                  "--window-size=1280,1400",
                                  "--virtual-time-budget=5000",
                                  "--screenshot=" + shot.string(),
                                  "file://" + page.string()};
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    const int status = RunProgram(args, dir / "chromium.log", std::chrono::seconds(90));
    ASSERT_EQ(status, 0) << ReadAll(dir / "chromium.log");
    ASSERT_TRUE(fs::exists(shot)) << ReadAll(dir / "chromium.log");
    int channels = 0;
    out.pixels.reset(stbi_load(shot.c_str(), &out.width, &out.height, &channels, 3));
    ASSERT_TRUE(out.pixels) << stbi_failure_reason();
    fs::remove_all(dir);
}

BenchmarkSystemInfo TestSystem() {
    BenchmarkSystemInfo system;
    system.processorType = "Test CPU";
    system.graphicsDeviceName = "llvmpipe <software>";
    system.graphicsMemorySize = 512;
    system.graphicsDeviceVersion = "OpenGL 4.5";
    system.systemMemorySize = 8192;
    return system;
}

}  // namespace

TEST(BenchmarkHtmlPage, OpensOfflineWithTheChartDrawnInTheDatasetColours) {
    const std::string templ = ReadAll(QUORV_BENCHMARK_TEMPLATE);
    ASSERT_NE(templ.find("Chart.js v"), std::string::npos) << "the built template has no chart library inside it";

    // A recording with a dip and a spike, as a benchmark run gives it.
    BenchmarkReport::SampleMap samples;
    auto& fps = samples["FPS"];
    auto& frametime = samples["Frametime"];
    for (int i = 0; i < 600; ++i) {
        const float f = (i > 300 && i < 330) ? 38.0f : 59.0f + static_cast<float>(i % 7) * 0.3f;
        fps.push_back(f);
        frametime.push_back(1000.0f / f);
    }
    samples["RAM"] = {210.5f, 212.25f};
    samples["VRAM"] = {};
    const BenchmarkReport report(std::make_shared<const BenchmarkReport::SampleMap>(samples), 10, 2);
    const BenchmarkSystemInfo system = TestSystem();
    const auto datasets =
        BenchmarkOutput::ChartDatasets(report, {"FPS", "Frametime"}, BenchmarkOutput::DefaultGraphLineColors());
    const std::string html = BenchmarkOutput::HtmlReport(
        templ, report, system, core::DateTime::FromParts(2025, 3, 14, 9, 30, 5, 0, core::DateTimeKind::Local), datasets);
    for (const char* placeholder :
         {"{{DATE_TIME}}", "{{BENCHMARK_DURATION}}", "{{AVG_FPS}}", "{{MIN_FPS}}", "{{MAX_FPS}}", "{{ONE_PERCENT_LOW_FPS}}",
          "{{POINT_ONE_PERCENT_LOW_FPS}}", "{{AVG_FRAMETIME}}", "{{PEAK_RAM}}", "{{CPU_INFO}}", "{{GPU_INFO}}",
          "{{API_INFO}}", "{{RAM_INFO}}", "{{CHART_DATASETS}}"})
        EXPECT_EQ(html.find(placeholder), std::string::npos) << placeholder;
    // Nothing is fetched from elsewhere: the page is one file.
    EXPECT_EQ(html.find("<script src"), std::string::npos);
    EXPECT_EQ(html.find("http://"), std::string::npos);

    Screenshot page;
    ShootPage(html, "benchmark_report.png", page);
    if (HasFatalFailure()) return;
    const int width = page.width, height = page.height;
    const auto& pixels = page.pixels;
    EXPECT_EQ(width, 1280);
    // Each dataset is a line across its chart, in its colour: far more pixels than its title.
    const long green = CountNear(pixels.get(), width, height, {0x00, 0xFF, 0x00});
    const long yellow = CountNear(pixels.get(), width, height, {0xFF, 0xEB, 0x04});
    EXPECT_GT(green, 1500) << "FPS line in #00FF00";
    EXPECT_GT(yellow, 1500) << "Frametime line in #FFEB04";
    // The dark page, not an error page.
    EXPECT_GT(CountNear(pixels.get(), width, height, {0x14, 0x17, 0x1c}, 6), static_cast<long>(width) * height / 4);
}

// Five minutes at 1000 fps: the page's script must not take the values as call arguments (the
// stack holds about 200,000), or no chart is drawn, not even for the short dataset after it.
TEST(BenchmarkHtmlPage, ALongRecordingIsChartedWithTheShortDatasetAfterIt) {
    const std::string templ = ReadAll(QUORV_BENCHMARK_TEMPLATE);
    BenchmarkReport::SampleMap samples;
    auto& fps = samples["FPS"];
    fps.reserve(300'000);
    for (int i = 0; i < 300'000; ++i) fps.push_back(55.0f + static_cast<float>(i % 11));
    auto& shortSet = samples["Short"];
    for (int i = 0; i < 50; ++i) shortSet.push_back(static_cast<float>(i % 5));
    const BenchmarkReport report(std::make_shared<const BenchmarkReport::SampleMap>(samples), 300, 2);
    const auto datasets = BenchmarkOutput::ChartDatasets(report, {"FPS", "Short"}, BenchmarkOutput::DefaultGraphLineColors());
    const std::string html = BenchmarkOutput::HtmlReport(
        templ, report, TestSystem(), core::DateTime::FromParts(2025, 3, 14, 9, 30, 5, 0, core::DateTimeKind::Local), datasets);
    Screenshot page;
    ShootPage(html, "benchmark_report_long.png", page);
    if (HasFatalFailure()) return;
    EXPECT_GT(CountNear(page.pixels.get(), page.width, page.height, {0x00, 0xFF, 0x00}), 1500) << "FPS chart in #00FF00";
    EXPECT_GT(CountNear(page.pixels.get(), page.width, page.height, {0xFF, 0xEB, 0x04}), 1500) << "Short chart in #FFEB04";
}
