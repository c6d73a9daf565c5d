// The picture decoders' machinery, through the real loader and decoder processes: a server stopped
// while pictures load costs them only this load (each is drawn at its next use); honest pictures at
// the largest side (PNG and JPEG 2000) and a 16-bit PNG are decoded within their limits; an answer
// block cut short by a child after it answered cannot make the program fault; and a program started
// with its standard streams closed decodes its first picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openjpeg.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/ZSandbox.h"
#include "engine/render/resources/ZTextureLoader.h"
#include "tests/render/TextureFolderTest.h"
#include "tests/support/BrokenPictures.h"
#include "tests/support/ClockedScene.h"
#include "tests/support/TestFiles.h"

namespace
{
// A sample of a picture that looks like a photograph to its encoder: smooth colour with a little
// noise in its lowest bits, so it neither packs to nothing nor is pure noise.
uint32_t Sample(int channel, int x, int y, int bits)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(channel) * 83492791u;
    h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
    const uint32_t top = (1u << bits) - 1;
    const uint32_t smooth = uint32_t((uint64_t(x + y * (channel + 1) + channel * 977) % 4096) * top / 4095);
    const uint32_t noise = h & ((1u << (bits == 16 ? 12 : 4)) - 1);
    return (smooth ^ noise) & top;
}

// An RGBA PNG of `side` x `side` pixels of `depth` bits (8 or 16), its samples from Sample, written
// field by field.
std::string Png(uint32_t side, int depth)
{
    const size_t bytes = size_t(depth / 8);
    const size_t pitch = 1 + size_t(side) * 4 * bytes;
    std::string raw(pitch * side, '\0');
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t v = c == 3 ? (1u << depth) - 1 : Sample(c, int(x), int(y), depth);
                char* at = &raw[y * pitch + 1 + (size_t(x) * 4 + size_t(c)) * bytes];
                if (bytes == 2)
                    at[0] = char(uint8_t(v >> 8)), at[1] = char(uint8_t(v));
                else
                    at[0] = char(uint8_t(v));
            }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 1) != Z_OK)
        return {};
    packed.resize(packedSize);
    std::string header;
    qvtest::broken::AddBig32(header, side);
    qvtest::broken::AddBig32(header, side);
    header += char(depth);
    header += std::string("\x06\0\0\0", 4); // RGBA, deflate, no filter method of its own, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + qvtest::broken::PngChunk("IHDR", header) +
           qvtest::broken::PngChunk("IDAT", packed) + qvtest::broken::PngChunk("IEND", "");
}

// A JP2 file of `side` x `side` RGB pixels, its samples from Sample, encoded by OpenJPEG at 8:1 with
// its own default settings otherwise (six resolutions, 64 x 64 code blocks), as a picture would be.
std::string Jp2(uint32_t side)
{
    return qvtest::EncodeJpeg2000(
        side, side, qvtest::J2kComponents(3), [](int c, int x, int y) { return Sample(c, x, y, 8); }, true, 0,
        0, 8.0f);
}

class DecoderMachinery : public qvtest::TextureFolderTest
{
protected:
    DecoderMachinery() : TextureFolderTest("qv_machinery") {}

    // The pixel (x, y) of a loaded picture, as R, G, B.
    static std::vector<int> Rgb(const ZTexture* texture, int x, int y)
    {
        const int bytes = texture->GetBytesPerPixel();
        const uint8_t* p = texture->GetPixels() +
                           (size_t(y) * size_t(texture->GetTextureWidth()) + size_t(x)) * size_t(bytes);
        if (texture->GetPixelFormat() == kPixelBGRA || texture->GetPixelFormat() == kPixelBGR)
            return {p[2], p[1], p[0]};
        return {p[0], p[1], p[2]};
    }

    // What Sample gives at (x, y) brought to 8 bits.
    static std::vector<int> Expected(int x, int y, int depth)
    {
        std::vector<int> rgb;
        for (int c = 0; c < 3; ++c)
            rgb.push_back(int(Sample(c, x, y, depth) >> (depth - 8)));
        return rgb;
    }

    // Loads `name` (already written) at once; its log lines in `log`.
    ZTexture* LoadWritten(const std::string& name, std::string* log)
    {
        testing::internal::CaptureStderr();
        ZTexture* texture =
            ZTexture::FindOrLoad(("tex:" + name).c_str(), kTextureKeepPixels, kTextureLoadNow);
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
        *log = testing::internal::GetCapturedStderr();
        return texture;
    }
};

// A job that answers with a block of 1 MiB of 0x5a and leaves behind a process that tries to cut the
// block to nothing a moment after the answer, as a child taken over by its file could.
int AnswerThenCut(const uint8_t*, size_t, ZSandboxOutput& output)
{
    constexpr size_t kBytes = 1 << 20;
    uint8_t* block = output.Allocate(kBytes);
    if (!block)
        return 1;
    std::memset(block, 0x5a, kBytes);
    int held = -1;
    for (int fd = 3; fd < 256 && held < 0; ++fd)
    {
        char path[64], target[256] = {};
        std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
        if (readlink(path, target, sizeof(target) - 1) > 0 && std::strstr(target, "memfd:sandbox-answer"))
            held = fd;
    }
    if (held < 0 || fork() != 0)
        return held < 0 ? 2 : 0;
    usleep(200 * 1000);
    const int cut = ftruncate(held, 0);
    _exit(cut == 0 ? 0 : 1);
}

// A job that answers with 64 x 64 pixels of the PNG it is given, decoded.
int DecodeFirstPicture(const uint8_t* request, size_t size, ZSandboxOutput& output)
{
    SDecodedPicture picture;
    const std::string why =
        DecodePictureHere(EPictureDecoder::Devil, request, size, kPixelRGBA, false, &picture);
    uint8_t* block =
        why.empty() ? output.Allocate(size_t(picture.width) * size_t(picture.height) * 4) : nullptr;
    if (!block)
    {
        output.Reply(why.data(), why.size());
        return 1;
    }
    std::memcpy(block, picture.pixels, size_t(picture.width) * size_t(picture.height) * 4);
    std::free(picture.pixels);
    return 0;
}

constexpr char kClosedStreamsOut[] = "QV_CLOSED_STREAMS_OUT";

// Started again with its standard streams closed (see the test below), this program decodes one
// picture as its first and writes what it got to the file named, before anything else runs.
[[maybe_unused]] const bool g_closedStreamsRun = []
{
    const char* out = std::getenv(kClosedStreamsOut);
    if (!out)
        return false;
    const std::string png = Png(64, 8);
    SSandboxResult result;
    const bool answered = sandbox::Run(DecodeFirstPicture, reinterpret_cast<const uint8_t*>(png.data()),
                                       png.size(), sandbox::ForThisBuild(SSandboxLimits{}), &result);
    std::string said = answered ? "answered " + std::to_string(result.code) : "failed: " + result.failure;
    if (answered && result.code == 0 && result.blockSize == 64 * 64 * 4)
    {
        const std::vector<int> want = {int(Sample(0, 5, 9, 8)), int(Sample(1, 5, 9, 8)),
                                       int(Sample(2, 5, 9, 8))};
        const uint8_t* p = result.block + (9 * 64 + 5) * 4;
        said += std::vector<int>{p[0], p[1], p[2]} == want ? " drawn" : " wrong pixels";
    }
    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        const ssize_t written = write(fd, said.data(), said.size());
        (void)written;
        close(fd);
    }
    _exit(0);
}();
} // namespace

// The decoders' server stopped while a screen's pictures load: the picture it held is refused for
// this load with its line ("stopped answering"), which says nothing of its file; the server is
// ended and a new one decodes the others. Asked again, as the next screen naming it does, the
// picture is decoded and drawn.
TEST_F(DecoderMachinery, AServerStoppedDuringALoadCostsThePicturesOnlyThatLoad)
{
    const std::vector<std::string> names = {"first.png", "second.png", "third.png"};
    for (const std::string& name : names)
        ASSERT_TRUE(qvtest::WriteWholeFile(m_dir + "/" + name, Png(32, 8)));
    // The server started for this program, stopped as a starved or traced one would be.
    SSandboxResult warm;
    sandbox::Run([](const uint8_t*, size_t, ZSandboxOutput&) { return 0; }, nullptr, 0, SSandboxLimits{},
                 &warm);
    const int server = sandbox::ServerProcessId();
    ASSERT_GT(server, 0);
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    testing::internal::CaptureStderr();
    std::vector<ZTexture*> textures;
    for (const std::string& name : names)
        textures.push_back(
            ZTexture::FindOrLoad(("tex:" + name).c_str(), kTextureKeepPixels, kTextureLoadNow));
    manager->WaitForPendingLoads();
    manager->ProcessFinished();
    const std::string log = testing::internal::GetCapturedStderr();
    // The stopped server was ended by the game; a new one answered since.
    EXPECT_NE(sandbox::ServerProcessId(), server);
    EXPECT_NE(log.find("Picture \"tex:first.png\" is refused: the decoder stopped answering (tried again "
                       "while it is shown, or at its next use)\n"),
              std::string::npos)
        << log;
    ASSERT_EQ(textures[0]->GetPixels(), nullptr);
    for (size_t i = 1; i < names.size(); ++i)
    {
        ASSERT_NE(textures[i]->GetPixels(), nullptr) << names[i] << "\n" << log;
        EXPECT_EQ(Rgb(textures[i], 7, 11), Expected(7, 11, 8)) << names[i];
    }
    // Its next use: decoded and drawn, without a line.
    std::string again;
    ZTexture* next = LoadWritten("first.png", &again);
    EXPECT_EQ(next, textures[0]);
    EXPECT_EQ(again.find("Picture \""), std::string::npos) << again;
    ASSERT_NE(next->GetPixels(), nullptr) << again;
    EXPECT_EQ(next->GetImageWidth(), 32);
    EXPECT_EQ(Rgb(next, 7, 11), Expected(7, 11, 8));
    EXPECT_EQ(Rgb(next, 31, 31), Expected(31, 31, 8));
}

// A picture held by a screen and refused for the machinery is asked for again by itself, by the frame
// clock: 0.5 s after its failure, then twice as long after each failure in a row, and it is drawn
// once a server answers. A picture nobody holds is not asked for again (its next use loads it).
TEST_F(DecoderMachinery, AHeldPictureRefusedForTheMachineryIsAskedAgainWithABackOff)
{
    qvtest::TestClock clock;
    for (const char* name : {"held.png", "loose.png"})
        ASSERT_TRUE(qvtest::WriteWholeFile(m_dir + "/" + name, Png(32, 8)));
    // Each decode meets a stopped server: the one this program has, then the next it starts.
    const auto stopServer = []
    {
        SSandboxResult warm;
        sandbox::Run([](const uint8_t*, size_t, ZSandboxOutput&) { return 0; }, nullptr, 0, SSandboxLimits{},
                     &warm);
        const int server = sandbox::ServerProcessId();
        return server > 0 && kill(server, SIGSTOP) == 0;
    };
    const auto settle = [this]
    {
        manager->WaitForPendingLoads();
        manager->ProcessFinished();
    };
    // One at a time: only the picture in the silent server's hands is refused.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(stopServer());
    ZTexture* held = ZTexture::FindOrLoad("tex:held.png", kTextureKeepPixels, kTextureLoadLater);
    held->AddRef();
    held->Load();
    settle();
    ASSERT_TRUE(stopServer());
    ZTexture* loose = ZTexture::FindOrLoad("tex:loose.png", kTextureKeepPixels, kTextureLoadNow);
    settle();
    ASSERT_EQ(held->GetPixels(), nullptr);
    ASSERT_EQ(loose->GetPixels(), nullptr);

    // The first wait: nothing before 0.5 s, asked for again at it, and refused again.
    ASSERT_TRUE(stopServer());
    clock.Advance(0.45);
    manager->ProcessFinished();
    EXPECT_FALSE(held->TestFlags(kResourceQueued));
    clock.Advance(0.1);
    manager->ProcessFinished();
    EXPECT_TRUE(held->TestFlags(kResourceQueued));
    EXPECT_FALSE(loose->TestFlags(kResourceQueued)) << "a picture nobody holds was asked for again";
    settle();
    ASSERT_EQ(held->GetPixels(), nullptr);

    // The second wait is twice the first; the server answers this time.
    clock.Advance(0.95);
    manager->ProcessFinished();
    EXPECT_FALSE(held->TestFlags(kResourceQueued));
    clock.Advance(0.1);
    manager->ProcessFinished();
    EXPECT_TRUE(held->TestFlags(kResourceQueued));
    settle();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_NE(held->GetPixels(), nullptr) << log;
    EXPECT_EQ(Rgb(held, 7, 11), Expected(7, 11, 8));
    EXPECT_EQ(manager->GetRetryCount(), 0u);
    // Refused once for this reason, however often it was asked for.
    const std::string line = "Picture \"tex:held.png\" is refused: the decoder stopped answering";
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_FALSE(loose->TestFlags(kResourceQueued));
    held->Release();
}

// Honest pictures as large as the game shows them, and one of 16-bit samples whose file is larger
// than four bytes a pixel: each is decoded within the limits its header earns, and drawn.
TEST_F(DecoderMachinery, HonestPicturesAtTheLargestSideAndOfSixteenBitsAreDrawn)
{
    struct SCase
    {
        const char* name;
        std::function<std::string()> make;
        int side;
        int depth;
        int tolerance; // the most a sample may differ from what was encoded
    };
    const SCase cases[] = {
        {"largest.png", [] { return Png(4096, 8); }, 4096, 8, 0},
        {"largest.jp2", [] { return Jp2(4096); }, 4096, 8, 24},
        {"deep.png", [] { return Png(2048, 16); }, 2048, 16, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.make();
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(qvtest::WriteWholeFile(m_dir + "/" + c.name, bytes));
        std::string log;
        const auto started = std::chrono::steady_clock::now();
        ZTexture* texture = LoadWritten(c.name, &log);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%-12s %9zu bytes, decoded and taken in %.2f s (its processor limit %.1f s)\n", c.name,
                    bytes.size(), seconds,
                    sandbox::ForThisBuild(SSandboxLimits{0, 0,
                                                         PictureDecodeProcessorMilliseconds(
                                                             int64_t(c.side) * c.side * c.depth / 8,
                                                             std::strstr(c.name, ".jp2") != nullptr)})
                            .processorMilliseconds /
                        1000.0);
        EXPECT_EQ(log.find("Picture \""), std::string::npos) << log;
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->GetPixels(), nullptr) << log;
        EXPECT_EQ(texture->GetImageWidth(), c.side);
        EXPECT_EQ(texture->GetImageHeight(), c.side);
        for (const auto& [x, y] : {std::pair{0, 0}, {1234, 567}, {c.side - 1, c.side - 1}})
        {
            const std::vector<int> got = Rgb(texture, x, y), want = Expected(x, y, c.depth);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[size_t(k)], want[size_t(k)], c.tolerance)
                    << x << ", " << y << " channel " << k;
        }
        texture->Unload();
    }
    // The 16-bit picture's file is larger than four bytes a pixel, which the bound once assumed.
    EXPECT_GT(std::filesystem::file_size(m_dir + "/deep.png"), uint64_t(2048) * 2048 * 4 + (1u << 20));
}

// A child that cuts its answer's block to nothing after answering: the block is sealed at its size
// before the program maps it, so reading it whole, after the cut was tried, does not fault.
TEST(SandboxAnswer, ABlockCutAfterTheAnswerIsReadWhole)
{
    SSandboxResult result;
    ASSERT_TRUE(sandbox::Run(AnswerThenCut, nullptr, 0, sandbox::ForThisBuild(SSandboxLimits{}), &result))
        << result.failure;
    ASSERT_EQ(result.code, 0);
    ASSERT_EQ(result.blockSize, size_t(1) << 20);
    usleep(600 * 1000);
    size_t fives = 0;
    for (size_t i = 0; i < result.blockSize; ++i)
        fives += result.block[i] == 0x5a;
    EXPECT_EQ(fives, result.blockSize);
}

// The program started with its standard input, output and error closed (a launcher may do so): the
// decoders' server gets its socket where it serves whatever numbers were free, and the first picture
// is decoded.
TEST(SandboxStart, AProgramStartedWithItsStandardStreamsClosedDecodesItsFirstPicture)
{
    qvtest::TempDir dir("qv_closed_streams");
    const std::string out = dir.Path() + "/said.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        setenv(kClosedStreamsOut, out.c_str(), 1);
        close(0), close(1), close(2);
        close_range(3, ~0u, 0);
        execl("/proc/self/exe", "closed-streams", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(qvtest::ReadWholeFile(out), "answered 0 drawn");
}
