// The client's picture, run as a user runs it: a first scene of our own (a camera and three
// quads, nothing that changes from frame to frame), the PNG that --screenshot leaves, the size
// that --size sets, and --window: on a virtual X server the window is found by its title and
// the X screen captured with xwd while the client runs; the window's part of that capture is
// the same frame as the client's own screenshot. Without a display --window fails at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r = 0, g = 0, b = 0;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }
bool Near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;   // rows from the top
    Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Image ReadPng(const fs::path& file) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(file.c_str(), &image.width, &image.height, &channels, 3);
    if (!data) return image;
    for (int i = 0; i < image.width * image.height; ++i) image.pixels.push_back({data[3 * i], data[3 * i + 1], data[3 * i + 2]});
    stbi_image_free(data);
    return image;
}

void WritePng(const Image& image, const fs::path& file) {
    std::vector<unsigned char> rgb;
    for (const Rgb& p : image.pixels) {
        rgb.push_back(static_cast<unsigned char>(p.r));
        rgb.push_back(static_cast<unsigned char>(p.g));
        rgb.push_back(static_cast<unsigned char>(p.b));
    }
    stbi_write_png(file.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3);
}

// An X window dump of Xvfb's 24-bit screen: a header of big-endian 32-bit fields, the colour
// map (an identity ramp there, so it is not applied), then the rows.
Image ReadXwd(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image image;
    auto field = [&](int index) -> std::uint32_t {
        const std::size_t at = static_cast<std::size_t>(index) * 4;
        if (at + 4 > bytes.size()) return 0;
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5), byteOrder = field(7);
    const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                        blueMask = field(16), colors = field(19);
    // ZPixmap, 3 or 4 bytes a pixel (Xvfb packs its 24-bit screen in 3), rows bytesPerLine apart.
    const std::uint32_t bytesPerPixel = bitsPerPixel / 8;
    if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || bytesPerLine < width * bytesPerPixel) return image;
    const std::size_t start = headerSize + static_cast<std::size_t>(colors) * 12;
    if (start + static_cast<std::size_t>(bytesPerLine) * height > bytes.size()) return image;
    auto channel = [](std::uint32_t value, std::uint32_t mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        return static_cast<int>((value & mask) >> shift);
    };
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &bytes[start + static_cast<std::size_t>(y) * bytesPerLine + x * bytesPerPixel];
            std::uint32_t v = 0;
            for (std::uint32_t k = 0; k < bytesPerPixel; ++k)
                v |= std::uint32_t{p[k]} << (8 * (byteOrder == 0 ? k : bytesPerPixel - 1 - k));
            image.pixels.push_back({channel(v, redMask), channel(v, greenMask), channel(v, blueMask)});
        }
    return image;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool OnPath(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Exit status of a shell command (its output into `log`).
int Shell(const std::string& command, const fs::path& log) {
    const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// A dark blue background, a red quad on the left, a green one on the right and a white one
// in the middle, all unlit: the same picture every frame.
constexpr const char* kScene = R"({
  "name": "Start",
  "objects": [
    {"name": "Main Camera", "tag": "MainCamera",
     "components": [{"type": "Camera", "fields": {"clearFlags": 2, "backgroundColor": [0, 0, 0.5, 1],
                                                  "position": [0, 0, -5], "rotation": [0, 0, 0]}}]},
    {"name": "Left", "components": [{"type": "MeshRenderer", "fields": {"mesh": "quad", "position": [-2, 0, 0],
       "material": {"shader": "Quorv/Unlit", "properties": {"_BaseColor": [1, 0, 0, 1]}}}}]},
    {"name": "Right", "components": [{"type": "MeshRenderer", "fields": {"mesh": "quad", "position": [2, 0, 0],
       "material": {"shader": "Quorv/Unlit", "properties": {"_BaseColor": [0, 1, 0, 1]}}}}]},
    {"name": "Middle", "components": [{"type": "MeshRenderer", "fields": {"mesh": "quad", "position": [0, 0, 0],
       "material": {"shader": "Quorv/Unlit", "properties": {"_BaseColor": [1, 1, 1, 1]}}}}]}
  ]
})";

class ClientPicture : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorv-window-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "streaming" / "Scenes");
        std::ofstream(dir_ / "streaming" / "Scenes" / "Start.scene.json") << kScene;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The client on the scene: it never reaches a game scene, so it ends when its time is up
    // (exit 4), writing its screenshot on the way out.
    std::string Client(const std::string& options, double seconds) const {
        std::ostringstream c;
        c << QUORV_CLIENT << " --streaming-assets " << (dir_ / "streaming") << " --persistent-data " << (dir_ / "persistent")
          << " --yes --max-seconds " << seconds << " " << options;
        return c.str();
    }
    // What the scene must look like in a picture of the given size.
    static void ExpectScene(const Image& image, int x0, int y0, int w, int h) {
        auto at = [&](double fx, double fy) { return image.At(x0 + static_cast<int>(fx * w), y0 + static_cast<int>(fy * h)); };
        EXPECT_TRUE(Near(at(0.5, 0.5), {255, 255, 255})) << at(0.5, 0.5);
        // The quads at x = -2 and 2, five units away, 60 degrees of view: a third of the
        // picture's height from the centre, scaled by its aspect.
        const double offset = 2.0 / (5.0 * std::tan(3.14159265 / 6) * 2) * h / w;
        EXPECT_TRUE(Near(at(0.5 - offset, 0.5), {255, 0, 0})) << at(0.5 - offset, 0.5);
        EXPECT_TRUE(Near(at(0.5 + offset, 0.5), {0, 255, 0})) << at(0.5 + offset, 0.5);
        EXPECT_TRUE(Near(at(0.02, 0.02), {0, 0, 128}, 4)) << at(0.02, 0.02);
        EXPECT_TRUE(Near(at(0.98, 0.98), {0, 0, 128}, 4)) << at(0.98, 0.98);
    }
    fs::path dir_;
};

TEST_F(ClientPicture, ScreenshotIsTheLastFrameAtTheChosenSizeAndAtTheDefaultSizeWithoutOne) {
    struct Case {
        std::string size;
        int width, height;
    };
    for (const Case& c : {Case{"--size 320x200", 320, 200}, Case{"", 1280, 720}}) {
        SCOPED_TRACE(c.size.empty() ? "default size" : c.size);
        const fs::path png = dir_ / "shot.png";
        fs::remove(png);
        EXPECT_EQ(Shell(Client(c.size + " --screenshot " + png.string(), 0.3), dir_ / "client.log"), 4) << ReadText(dir_ / "client.log");
        const Image image = ReadPng(png);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ExpectScene(image, 0, 0, image.width, image.height);
    }
}

TEST_F(ClientPicture, ABadSizeIsRefusedAndAnUnwritableScreenshotEndsWithExitOne) {
    for (const char* size : {"320", "0x200", "320x", "axb", "320x200x3"}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Shell(Client(std::string("--size ") + size, 0.1), dir_ / "client.log"), 2) << ReadText(dir_ / "client.log");
    }
    // A size whose frame would not fit in memory is refused before anything is drawn, with the limit.
    EXPECT_EQ(Shell(Client("--size 16384x16384", 0.1), dir_ / "client.log"), 2);
    EXPECT_NE(ReadText(dir_ / "client.log").find("at most 16384 pixels a side and 33177600 pixels in all"), std::string::npos)
        << ReadText(dir_ / "client.log");
    // A screenshot that cannot be written fails before the start-up runs (a long time limit is
    // not waited for), with the reason.
    struct Refusal {
        std::string path, reason;
    };
    for (const Refusal& r : {Refusal{(dir_ / "no-such-folder" / "shot.png").string(), "does not exist"},
                             Refusal{"/dev/full", "/dev/full is not a regular file"}, Refusal{dir_.string(), "is a folder"}}) {
        SCOPED_TRACE(r.path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Shell(Client("--screenshot " + r.path, 30), dir_ / "client.log"), 1);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        const std::string log = ReadText(dir_ / "client.log");
        EXPECT_NE(log.find("could not be written"), std::string::npos) << log;
        EXPECT_NE(log.find(r.reason), std::string::npos) << log;
    }
}

TEST_F(ClientPicture, WindowWithoutADisplayFailsAtOnceWithTheReason) {
    const auto start = std::chrono::steady_clock::now();
    const int status = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Client("--window", 30), dir_ / "client.log");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 1) << ReadText(dir_ / "client.log");
    EXPECT_LT(seconds, 10.0);   // not after the 30 s it was given
    EXPECT_NE(ReadText(dir_ / "client.log").find("no display"), std::string::npos) << ReadText(dir_ / "client.log");
}

TEST_F(ClientPicture, WindowOnAVirtualDisplayShowsTheFramesTheScreenshotHolds) {
    ASSERT_TRUE(OnPath("xvfb-run") && OnPath("xwd") && OnPath("xwininfo")) << "scripts/install-deps.sh installs xvfb, x11-apps and x11-utils";
    const fs::path png = dir_ / "shot.png", xwd = dir_ / "screen.xwd", info = dir_ / "window.txt", status = dir_ / "status";
    // Inside the X server: the client in the background; once its window is mapped and a
    // second has passed (frames presented), its geometry and the whole screen are taken;
    // then the client's own end is awaited.
    // Under the sanitizer the window's D-Bus connection (opened by SDL) leaves a buffer of its
    // own behind; that library's leaks are not the client's.
    std::ofstream(dir_ / "lsan.supp") << "leak:libdbus-1.so\n";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::ostringstream script;
    script << "LSAN_OPTIONS=" << (lsan && *lsan ? std::string(lsan) + ":" : std::string()) << "suppressions=" << (dir_ / "lsan.supp").string()
           << " " << Client("--window --size 400x300 --screenshot " + png.string(), 4) << " & c=$!; "
           << "for i in $(seq 150); do xwininfo -name Quorv >/dev/null 2>&1 && break; sleep 0.1; done; sleep 1; "
           << "xwininfo -name Quorv > " << info << "; xwd -root -silent > " << xwd << "; "
           << "wait $c; echo $? > " << status;
    const std::string command = "xvfb-run -a -s '-screen 0 800x600x24' sh -c '" + std::regex_replace(script.str(), std::regex("'"), "'\\''") + "'";
    ASSERT_EQ(Shell(command, dir_ / "xvfb.log"), 0) << ReadText(dir_ / "xvfb.log");
    EXPECT_EQ(ReadText(status), "4\n") << ReadText(dir_ / "xvfb.log");

    // The window: its title, its size as asked for.
    const std::string geometry = ReadText(info);
    std::smatch m;
    int x = -1, y = -1, w = 0, h = 0;
    if (std::regex_search(geometry, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)"))) x = std::stoi(m[1]);
    if (std::regex_search(geometry, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)"))) y = std::stoi(m[1]);
    if (std::regex_search(geometry, m, std::regex("Width:\\s+(\\d+)"))) w = std::stoi(m[1]);
    if (std::regex_search(geometry, m, std::regex("Height:\\s+(\\d+)"))) h = std::stoi(m[1]);
    ASSERT_EQ(w, 400) << geometry;
    ASSERT_EQ(h, 300) << geometry;

    // The X screen, kept as PNG beside the build for a person to look at.
    const Image screen = ReadXwd(xwd);
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 600);
    ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= screen.width && y + h <= screen.height) << geometry;
    WritePng(screen, fs::path(QUORV_CLIENT).parent_path().parent_path() / "client_window_capture.png");

    const Image shot = ReadPng(png);
    ASSERT_EQ(shot.width, 400);
    ASSERT_EQ(shot.height, 300);
    ExpectScene(shot, 0, 0, w, h);
    ExpectScene(screen, x, y, w, h);
    // Pixel by pixel on a grid, the window shows what the screenshot holds.
    int differing = 0;
    for (int py = 2; py < h; py += 7)
        for (int px = 2; px < w; px += 7)
            if (!Near(screen.At(x + px, y + py), shot.At(px, py), 2)) ++differing;
    EXPECT_EQ(differing, 0);
    // Outside the window the screen is Xvfb's own black.
    EXPECT_TRUE(Near(screen.At(x > 4 ? 2 : screen.width - 3, 2), {0, 0, 0})) << screen.At(x > 4 ? 2 : screen.width - 3, 2);
}

}  // namespace
