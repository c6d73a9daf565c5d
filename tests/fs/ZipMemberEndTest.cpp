// A long deflated member's end, as the sound judge reads it (the last 128 KiB before anything
// else), comes without the member held whole: what the reader holds stays within a few megabytes
// however long the member, and the member then still reads whole from its start, checksum and all,
// and from anywhere in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/fs/ZZipArchive.h"
#include "fs/FsTestSupport.h"

namespace
{
// The process's resident memory now, in megabytes.
long ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value / 1024;
    }
    return -1;
}

// A long member that deflates well (a few hundred to one, below what deflate can reach): blocks of
// 4 KiB, each opening with its number. Any stretch of it can be made again to compare.
constexpr size_t kBlock = 4096;
std::string Stretch(uint64_t from, size_t length)
{
    std::string out;
    out.reserve(length);
    std::string block(kBlock, '.');
    for (uint64_t at = from; at < from + length;)
    {
        char head[32];
        const int headLength =
            std::snprintf(head, sizeof(head), "block %08llu\n", static_cast<unsigned long long>(at / kBlock));
        block.replace(0, size_t(headLength), head, size_t(headLength));
        const size_t within = size_t(at % kBlock);
        const size_t take = size_t(std::min<uint64_t>(kBlock - within, from + length - at));
        out.append(block, within, take);
        at += take;
    }
    return out;
}
} // namespace

class ZipMemberEnd : public fstest::ScratchTest
{
};

TEST_F(ZipMemberEnd, TheLastBytesOfALongMemberComeWithoutHoldingItWhole)
{
    constexpr size_t kMemberBytes = 128u << 20;
    constexpr size_t kTail = 128u << 10;
    const std::string path = Path("long.zip");
    {
        const fstest::SBuiltZip zip = fstest::BuildZip({{"music_long.ogg", Stretch(0, kMemberBytes), 8}});
        fstest::WriteWholeFile(path, zip.bytes);
    }
    ZZipArchive archive(path.c_str());
    ASSERT_EQ(archive.Open(), 0);
    std::unique_ptr<IFile> member(archive.OpenMember("music_long.ogg"));
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(member->Open(), 0);
    ASSERT_EQ(member->GetSize(), int64_t(kMemberBytes));

    // The judge's order: the first page, then the end.
    std::string head(4096, '\0');
    ASSERT_EQ(member->Read(head.data(), head.size()), head.size());
    EXPECT_TRUE(head == Stretch(0, head.size()));
    const long before = ResidentMegabytes();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(member->Seek(-int64_t(kTail), SEEK_FROM_END), 0);
    std::string tail(kTail, '\0');
    ASSERT_EQ(member->Read(tail.data(), tail.size()), tail.size());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long grown = ResidentMegabytes() - before;
    EXPECT_TRUE(tail == Stretch(kMemberBytes - kTail, kTail));
    EXPECT_LT(grown, 48) << "megabytes held for the end of a member of " << (kMemberBytes >> 20);
    std::printf("The end of a member of %zu MiB: %.2f s, %ld MB more held\n", kMemberBytes >> 20, seconds,
                grown);

    // A step back within what was just read, then the whole member from its start in the
    // reader's steps, its checksum checked at the end.
    ASSERT_EQ(member->Seek(-int64_t(kTail) - 1000, SEEK_FROM_END), 0);
    char some[10] = {};
    ASSERT_EQ(member->Read(some, sizeof(some)), sizeof(some));
    EXPECT_EQ(std::string(some, sizeof(some)), Stretch(kMemberBytes - kTail - 1000, sizeof(some)));
    ASSERT_EQ(member->Seek(0, SEEK_FROM_START), 0);
    std::vector<char> step(1 << 20);
    uint64_t total = 0;
    bool same = true;
    while (size_t n = member->Read(step.data(), step.size()))
    {
        if ((total % (16u << 20)) == 0)
            same = same && std::string(step.data(), n) == Stretch(total, n);
        total += n;
    }
    EXPECT_EQ(total, kMemberBytes);
    EXPECT_TRUE(same);
    // And a stretch in the middle, reached backwards.
    ASSERT_EQ(member->Seek(int64_t(kMemberBytes / 3), SEEK_FROM_START), 0);
    std::string middle(5000, '\0');
    ASSERT_EQ(member->Read(middle.data(), middle.size()), middle.size());
    EXPECT_TRUE(middle == Stretch(kMemberBytes / 3, middle.size()));
}

// A member whose checksum lies is still refused when its end was read first: the read that reaches
// the end of the data again checks it.
TEST_F(ZipMemberEnd, AMemberWhoseChecksumLiesFailsWhenReadWholeAfterItsEnd)
{
    constexpr size_t kMemberBytes = 24u << 20;
    fstest::SBuiltZip zip = fstest::BuildZip({{"long.ogg", Stretch(0, kMemberBytes), 8}});
    fstest::Put32(zip.bytes, zip.localOffsets[0] + 14, 0x12345678);
    fstest::Put32(zip.bytes, zip.centralOffsets[0] + 16, 0x12345678);
    const std::string path = Path("lying.zip");
    fstest::WriteWholeFile(path, zip.bytes);
    ZZipArchive archive(path.c_str());
    ASSERT_EQ(archive.Open(), 0);
    std::unique_ptr<IFile> member(archive.OpenMember("long.ogg"));
    ASSERT_EQ(member->Open(), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(member->Seek(-100, SEEK_FROM_END), 0);
    char end[100];
    EXPECT_EQ(member->Read(end, sizeof(end)), 0u) << "the first pass reaches the end and checks it";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("its bytes do not match its checksum"), std::string::npos) << log;
}

// A long file read on a thread asked to stop (the loader as the game closes): a loose file, a
// stored member and a deflated member each give up within one step of the read, whole or in one
// call, and name nothing in the log; read again once the thread goes on, each is whole and checked,
// and the archive reads the member whole as before.
TEST_F(ZipMemberEnd, AReadOnAThreadAskedToStopGivesUpWithinAStepAndSaysNothing)
{
    constexpr size_t kMemberBytes = 24u << 20;
    const std::string data = Stretch(0, kMemberBytes);
    const std::string zipPath = Path("members.zip");
    const std::string loosePath = Path("loose.ogg");
    fstest::WriteWholeFile(zipPath,
                           fstest::BuildZip({{"stored.ogg", data, 0}, {"deflated.ogg", data, 8}}).bytes);
    fstest::WriteWholeFile(loosePath, data);
    ZZipArchive archive(zipPath.c_str());
    ASSERT_EQ(archive.Open(), 0);
    ZThread closing("closing");
    closing.RequestStop();
    for (const char* name : {"loose", "stored.ogg", "deflated.ogg"})
    {
        SCOPED_TRACE(name);
        std::unique_ptr<IFile> file(std::string(name) == "loose" ? new ZFile(loosePath, FILE_READ)
                                                                 : archive.OpenMember(name));
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->Open(), 0);
        testing::internal::CaptureStderr();
        size_t inOneCall = 0;
        std::vector<uint8_t> growing;
        int grown = 0;
        {
            const ZReadStop stop(closing);
            std::vector<char> whole(kMemberBytes);
            inOneCall = file->Read(whole.data(), whole.size());
            grown = file->ReadAllGrowing(growing);
        }
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_LE(inOneCall, ZReadStop::kReadStepBytes);
        EXPECT_EQ(grown, 1);
        EXPECT_LE(growing.size(), ZReadStop::kReadStepBytes);
        EXPECT_EQ(log, "");
        ASSERT_EQ(file->Seek(0, SEEK_FROM_START), 0);
        ASSERT_EQ(file->ReadAllGrowing(growing), 0);
        EXPECT_TRUE(std::string(growing.begin(), growing.end()) == data);
    }
    for (const char* name : {"stored.ogg", "deflated.ogg"})
    {
        SCOPED_TRACE(name);
        std::vector<char> whole(kMemberBytes);
        testing::internal::CaptureStderr();
        int stopped = 0;
        {
            const ZReadStop stop(closing);
            stopped = archive.ReadMember(archive.FindMember(name), whole.data());
        }
        EXPECT_EQ(stopped, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(archive.ReadMember(archive.FindMember(name), whole.data()), 0);
        EXPECT_TRUE(std::string(whole.begin(), whole.end()) == data);
    }
}
