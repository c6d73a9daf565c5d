// Archive members whose records claim more than they hold, or more than a file of their kind can
// need: each is refused before any buffer is made for it, with a log line naming the member, its
// archive and its claim, and a member that is read grows its buffers with the bytes that come out,
// never to its claim at once.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fs/ZZipArchive.h"
#include "fs/FsTestSupport.h"

namespace
{
// The process's peak resident memory so far, in megabytes.
long PeakMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        long value = 0;
        if (key == "VmHWM:" && status >> value)
            return value / 1024;
    }
    return -1;
}

// Bytes deflate cannot shrink, so a member of them keeps its size in the archive.
std::string Noise(uint32_t seed, size_t length)
{
    std::string out(length, '\0');
    uint32_t x = seed | 1;
    for (char& c : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

uint32_t Crc(const std::string& data, size_t length)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(length)));
}

// Sets a member's claimed size (and, when given, its checksum) in both of its records.
void Claim(fstest::SBuiltZip& zip, size_t member, uint32_t size)
{
    fstest::Put32(zip.bytes, zip.localOffsets[member] + 22, size);
    fstest::Put32(zip.bytes, zip.centralOffsets[member] + 24, size);
}

void ClaimCrc(fstest::SBuiltZip& zip, size_t member, uint32_t crc)
{
    fstest::Put32(zip.bytes, zip.localOffsets[member] + 14, crc);
    fstest::Put32(zip.bytes, zip.centralOffsets[member] + 16, crc);
}

void ClaimStored(fstest::SBuiltZip& zip, size_t member, uint32_t size)
{
    Claim(zip, member, size);
    fstest::Put32(zip.bytes, zip.localOffsets[member] + 18, size);
    fstest::Put32(zip.bytes, zip.centralOffsets[member] + 20, size);
}

class ZipClaims : public fstest::ScratchTest
{
protected:
    std::string Save(const std::string& bytes)
    {
        std::string path = Path("claims.zip");
        fstest::WriteWholeFile(path, bytes);
        return path;
    }
};
} // namespace

TEST(ZipClaimLimits, TheLimitFollowsTheKindOfTheMembersName)
{
    struct Case
    {
        const char* name;
        uint64_t limit;
    };
    const Case cases[] = {
        {"sea_plain.jpg", ZZipArchive::kMaxPictureMemberBytes},
        {"Chart/MAP_CHART.PNG", ZZipArchive::kMaxPictureMemberBytes},
        {"photo.jpeg", ZZipArchive::kMaxPictureMemberBytes},
        {"old.bmp", ZZipArchive::kMaxPictureMemberBytes},
        {"tiles.dds", ZZipArchive::kMaxPictureMemberBytes},
        {"deep.jp2", ZZipArchive::kMaxPictureMemberBytes},
        {"theme.ogg", ZZipArchive::kMaxSoundMemberBytes},
        {"pop.WAV", ZZipArchive::kMaxSoundMemberBytes},
        {"levelcontrol.xml", ZZipArchive::kMaxTextMemberBytes},
        {"font_title.fnt", ZZipArchive::kMaxTextMemberBytes},
        {"boards/sand_01", ZZipArchive::kMaxTextMemberBytes},
        {"pictures.png/readme", ZZipArchive::kMaxTextMemberBytes},
        {"", ZZipArchive::kMaxTextMemberBytes},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZZipArchive::ClaimLimitFor(c.name), c.limit) << c.name;
    // A picture of the largest side the loader takes, four bytes a pixel, fits with its framing;
    // half as much again (what the limit was, which let padded pictures inflate) does not.
    EXPECT_GE(ZZipArchive::kMaxPictureMemberBytes, 4096ull * 4096 * 4 + 65536);
    EXPECT_LT(ZZipArchive::kMaxPictureMemberBytes, 4096ull * 4096 * 4 * 3 / 2);
}

// The archive of a broken download: pictures claiming 2 GB and 200 MB over deflated data that
// holds a few megabytes (inside deflate's own ratio), a picture padded to 96 MiB, half as much again
// as the largest picture decodes to, a picture stored past the end of the archive's data, an XML
// file claiming 50 MB. Each is refused when opened and when read whole by
// index, with its line, and nothing near its claim is ever allocated; the honest member beside
// them reads.
TEST_F(ZipClaims, MembersClaimingMoreThanTheirKindAreRefusedWithTheirLine)
{
    const std::string twoGbData = Noise(1, 2200000);
    const std::string chartData = Noise(2, 260000);
    const std::string xmlData = Noise(3, 60000);
    const std::string paddedData = Noise(7, 100000);
    const std::string honest = fstest::Content(4, 30000);
    fstest::SBuiltZip zip = fstest::BuildZip({{"sea_plain.jpg", twoGbData, 8},
                                              {"map_chart.png", chartData, 8},
                                              {"splash.jpg", std::string(1000, 'x'), 0},
                                              {"levelcontrol.xml", xmlData, 8},
                                              {"strings.xml", honest, 8},
                                              {"backdrop.png", paddedData, 8}});
    struct Case
    {
        const char* name;
        size_t member;
        uint32_t claim;
        bool stored;
        const char* problem;
    };
    const Case cases[] = {
        {"sea_plain.jpg", 0, 2147483647u, false, "more than the 68157440 bytes a picture may hold"},
        {"map_chart.png", 1, 200u << 20, false, "more than the 68157440 bytes a picture may hold"},
        {"backdrop.png", 5, (96u << 20) - 1, false, "more than the 68157440 bytes a picture may hold"},
        {"splash.jpg", 2, 10u << 20, true, "its data runs past the end of the archive's data"},
        {"levelcontrol.xml", 3, 50u << 20, false,
         "more than the 16777216 bytes a text or data file may hold"},
    };
    for (const Case& c : cases)
    {
        if (c.stored)
            ClaimStored(zip, c.member, c.claim);
        else
            Claim(zip, c.member, c.claim);
    }
    const std::string path = Save(zip.bytes);
    const long before = PeakMegabytes();
    ZZipArchive archive(path.c_str());
    ASSERT_EQ(archive.Open(), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int index = archive.FindMember(c.name);
        SZipEntry entry;
        ASSERT_TRUE(archive.GetEntry(index, entry));
        ASSERT_EQ(entry.size, c.claim);
        // Under the deflate ratio rule, so only the claim itself can refuse them.
        EXPECT_TRUE(c.stored || entry.size <= uint64_t(entry.compressedSize) * ZZipArchive::kMaxDeflateRatio);
        testing::internal::CaptureStderr();
        std::unique_ptr<IFile> member(archive.OpenMember(c.name));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->Open(), 1);
        EXPECT_FALSE(member->IsOpen());
        EXPECT_EQ(member->GetSize(), -1);
        // The whole read by index never writes past a buffer that could not hold the claim.
        std::string small(64, '\0');
        EXPECT_EQ(archive.ReadMember(index, small.data()), 1);
        EXPECT_EQ(small, std::string(64, '\0'));
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "Archive \"" + path + "\": member \"" + c.name + "\" (claiming " +
                                 std::to_string(c.claim) + " bytes from " +
                                 std::to_string(entry.compressedSize) + " in the archive) is refused: ";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(c.problem, at), std::string::npos) << log;
        // Once, though it was asked for twice.
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
    }
    std::unique_ptr<IFile> strings(archive.OpenMember("strings.xml"));
    ASSERT_NE(strings, nullptr);
    std::string text;
    EXPECT_EQ(strings->ReadAllGrowing(text), 0);
    EXPECT_EQ(text, honest);
    // Claims of 2 GB, 200 MB, 96 MB, 10 MB and 50 MB allocated nothing near them.
    EXPECT_LT(PeakMegabytes(), before + 64);
}

// Members a kind's limit lets through, whose data is not what they claim: the data ends long
// before the claim, or runs on past it with the checksum of the claimed part right. Every way of
// reading fails, the first with a line, and the buffers stay the size of what came out.
TEST_F(ZipClaims, MembersWhoseDataIsNotTheirClaimFailEveryWayWithSmallBuffers)
{
    const std::string shortData = Noise(5, 120000);
    const std::string longText = fstest::Content(6, 80000);
    fstest::SBuiltZip zip =
        fstest::BuildZip({{"deep_sea.png", shortData, 8}, {"story.xml", longText, 8}, {"ok.txt", "fine", 8}});
    // Inside the picture limit and deflate's ratio, yet its data holds 120 KB.
    const uint32_t pictureClaim = 60u << 20;
    Claim(zip, 0, pictureClaim);
    // Its data inflates to 80,000 bytes; the records claim the first 50,000 with their checksum.
    Claim(zip, 1, 50000);
    ClaimCrc(zip, 1, Crc(longText, 50000));
    const std::string path = Save(zip.bytes);
    ZZipArchive archive(path.c_str());
    ASSERT_EQ(archive.Open(), 0);
    struct Case
    {
        const char* name;
        const char* problem;
        size_t wholeBuffer;
    };
    const Case cases[] = {
        {"deep_sea.png", "its data ends before the size it claims", 0},
        {"story.xml", "its data does not end at the size it claims", 50000},
    };
    enum class EWay
    {
        Growing,
        Chunks,
        Streamed
    };
    const long before = PeakMegabytes();
    for (const Case& c : cases)
    {
        for (EWay way : {EWay::Growing, EWay::Chunks, EWay::Streamed})
        {
            SCOPED_TRACE(std::string(c.name) + " read way " + std::to_string(int(way)));
            // An archive of its own each time: an archive names a refused member once.
            ZZipArchive own(path.c_str());
            testing::internal::CaptureStderr();
            std::unique_ptr<IFile> member(own.OpenMember(c.name));
            ASSERT_NE(member, nullptr);
            if (way == EWay::Streamed)
                member->SetFlags(member->GetFlags() | FILE_STREAMED);
            ASSERT_EQ(member->Open(), 0);
            bool failed = false;
            if (way == EWay::Growing)
            {
                std::vector<uint8_t> bytes;
                failed = member->ReadAllGrowing(bytes) != 0;
                EXPECT_LT(bytes.size(), size_t(4) << 20);
            }
            else
            {
                std::vector<char> chunk(size_t(1) << 16);
                int64_t total = 0;
                while (size_t n = member->Read(chunk.data(), chunk.size()))
                    total += int64_t(n);
                failed = total != member->GetSize();
                // Once refused, a member stays refused.
                EXPECT_EQ(member->Read(chunk.data(), 16), 0u);
            }
            member->Close();
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(failed);
            const std::string line = std::string("member \"") + c.name + "\"";
            const size_t at = log.find(line);
            ASSERT_NE(at, std::string::npos) << log;
            EXPECT_NE(log.find(c.problem, at), std::string::npos) << log;
            // Named once, not once per read call.
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
        }
        // The whole read by index, into a buffer of the claim (90 MB is not made for the picture).
        if (c.wholeBuffer > 0)
        {
            std::vector<char> whole(c.wholeBuffer);
            testing::internal::CaptureStderr();
            EXPECT_EQ(archive.ReadMember(archive.FindMember(c.name), whole.data()), 1);
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_NE(log.find(c.problem), std::string::npos) << log;
        }
    }
    // A claim of 90 MB read three ways stayed the size of its 120 KB.
    EXPECT_LT(PeakMegabytes(), before + 64);
    std::unique_ptr<IFile> ok(archive.OpenMember("ok.txt"));
    std::string text;
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->ReadAllGrowing(text), 0);
    EXPECT_EQ(text, "fine");
}

// Honest members larger than one output step read the same whichever way they are read: in one
// call for the whole size, in odd chunks, streamed, through the growing read, and by index.
TEST_F(ZipClaims, HonestMembersReadWholeAcrossOutputSteps)
{
    const std::string picture = fstest::Content(7, 2200000) + Noise(8, 400000);
    const fstest::SBuiltZip zip =
        fstest::BuildZip({{"big.png", picture, 8}, {"big_stored.jpg", picture.substr(0, 2500000), 0}});
    const std::string path = Save(zip.bytes);
    ZZipArchive archive(path.c_str());
    ASSERT_EQ(archive.Open(), 0);
    for (const char* name : {"big.png", "big_stored.jpg"})
    {
        SCOPED_TRACE(name);
        const std::string expected = std::string(name) == "big.png" ? picture : picture.substr(0, 2500000);
        for (size_t chunk : {size_t(0), size_t(77777), size_t(1) << 20})
        {
            for (bool streamed : {false, true})
            {
                SCOPED_TRACE(std::to_string(chunk) + (streamed ? " streamed" : " buffered"));
                std::unique_ptr<IFile> member(archive.OpenMember(name));
                ASSERT_NE(member, nullptr);
                if (streamed)
                    member->SetFlags(member->GetFlags() | FILE_STREAMED);
                ASSERT_EQ(member->Open(), 0);
                std::string got;
                if (chunk == 0)
                {
                    got.resize(size_t(member->GetSize()));
                    EXPECT_EQ(member->ReadAll(got.data()), 0);
                }
                else
                {
                    std::vector<char> buffer(chunk);
                    while (size_t n = member->Read(buffer.data(), buffer.size()))
                        got.append(buffer.data(), n);
                }
                EXPECT_TRUE(got == expected);
            }
        }
        std::unique_ptr<IFile> member(archive.OpenMember(name));
        std::vector<uint8_t> grown;
        ASSERT_EQ(member->ReadAllGrowing(grown), 0);
        EXPECT_TRUE(std::string(grown.begin(), grown.end()) == expected);
        // Seeking back inside what was read, and forth past it.
        for (int64_t at : {int64_t(10), int64_t(expected.size() - 5), int64_t(1234567)})
        {
            ASSERT_EQ(member->Seek(at, SEEK_FROM_START), 0);
            char four[4] = {};
            ASSERT_EQ(member->Read(four, 4), 4u);
            EXPECT_EQ(std::string(four, 4), expected.substr(size_t(at), 4)) << at;
        }
        std::string whole(expected.size(), '\0');
        EXPECT_EQ(archive.ReadMember(archive.FindMember(name), whole.data()), 0);
        EXPECT_TRUE(whole == expected);
    }
}

// The caller may set a member's limit in place of its kind's: a record the game knows to be small
// is refused above it, and the kind's limit comes back with 0.
TEST_F(ZipClaims, ACallersLimitReplacesTheKinds)
{
    const std::string text = fstest::Content(9, 5000);
    const std::string path = Save(fstest::BuildZip({{"notes.txt", text, 8}}).bytes);
    ZZipArchive archive(path.c_str());
    std::unique_ptr<IFile> file(archive.OpenMember("notes.txt"));
    auto* member = dynamic_cast<ZZipFile*>(file.get());
    ASSERT_NE(member, nullptr);
    member->SetClaimLimit(4000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(member->Open(), 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("member \"notes.txt\" (claiming 5000 bytes"), std::string::npos) << log;
    EXPECT_NE(log.find("it claims more than the 4000 bytes this member may hold"), std::string::npos) << log;
    member->SetClaimLimit(0);
    std::string got;
    EXPECT_EQ(member->ReadAllGrowing(got), 0);
    EXPECT_EQ(got, text);
}

// A loose file read whole grows with what arrives, and a file above the caller's limit is not read.
TEST_F(ZipClaims, ALooseFileReadWholeKeepsToTheCallersLimit)
{
    const std::string text = fstest::Content(10, 2500000);
    fstest::WriteWholeFile(Path("loose.txt"), text);
    ZFile file(Path("loose.txt"), FILE_READ);
    std::string got;
    EXPECT_EQ(file.ReadAllGrowing(got, 1000), 1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(file.ReadAllGrowing(got), 0);
    EXPECT_TRUE(got == text);
    // Read again from its start, wherever the last read left it.
    EXPECT_EQ(file.ReadAllGrowing(got), 0);
    EXPECT_TRUE(got == text);
}

// The zip fuzzer's start inputs of lying members: in each, the lying member is refused with its
// line, whichever way it is read, and the honest member beside it reads.
TEST(ZipClaimSeeds, EachLyingMemberIsRefusedAndItsNeighbourReads)
{
    struct Case
    {
        const char* file;
        const char* member;
        bool opens; // refused at open, or only once its data is read
        const char* problem;
    };
    const Case cases[] = {
        {"picture_claims_2gb.zip", "sea_plain.jpg", false, "bytes a picture may hold"},
        {"picture_claims_200mb.zip", "map_chart.png", false, "bytes a picture may hold"},
        {"picture_stored_past_the_end.zip", "splash.jpg", false, "runs past the end of the archive's data"},
        {"xml_claims_50mb.zip", "levelcontrol.xml", false, "bytes a text or data file may hold"},
        {"picture_data_ends_before_its_claim.zip", "deep_sea.png", true, "ends before the size it claims"},
        {"xml_data_runs_past_its_claim.zip", "story.xml", true, "does not end at the size it claims"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        ZZipArchive archive((std::string(QV_SOURCE_DIR) + "/fuzz/corpus/zip/" + c.file).c_str());
        ASSERT_EQ(archive.Open(), 0);
        testing::internal::CaptureStderr();
        std::unique_ptr<IFile> member(archive.OpenMember(c.member));
        ASSERT_NE(member, nullptr);
        std::string bytes;
        if (c.opens)
        {
            ASSERT_EQ(member->Open(), 0);
        }
        EXPECT_EQ(member->ReadAllGrowing(bytes), 1);
        const std::string log = testing::internal::GetCapturedStderr();
        const size_t at = log.find(std::string("member \"") + c.member + "\"");
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(c.problem, at), std::string::npos) << log;
        std::unique_ptr<IFile> strings(archive.OpenMember("strings.xml"));
        ASSERT_NE(strings, nullptr);
        EXPECT_EQ(strings->ReadAllGrowing(bytes), 0);
        EXPECT_EQ(bytes.rfind("<strings>", 0), 0u) << bytes;
    }
}
