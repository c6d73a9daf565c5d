// The real game on a resources archive whose members lie about their size, as a broken download or
// a careless repack leaves it: the sea's picture claiming 2 GB over 2.1 MB of deflated data (inside
// deflate's own ratio), a power icon claiming 200 MB, a picture whose stored data runs past the end
// of the archive's data, the tool tips' XML claiming 50 MB (all of them loaded at the start). Each is refused
// with a line naming it, the archive and the claim; the main menu comes as soon as it does with the real
// archive, the game grows no larger than with the real archive, and since the tool tips' layout is the
// game's own, the player is told the game's files are damaged and the notice's button ends it.
#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/SessionSupport.h"
#include "tests/support/TestFiles.h"

using namespace shelltest;

namespace
{
void Put16(std::string& s, uint16_t v)
{
    s += char(v & 0xFF);
    s += char(v >> 8);
}

void Put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char((v >> (8 * i)) & 0xFF);
}

std::string RawDeflate(const std::string& data)
{
    z_stream zs = {};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Bytes deflate can hardly shrink (any byte, or letters only for text): appended to a member, they
// make its compressed data as large as a lie needs to stay inside deflate's ratio.
std::string Noise(size_t length, bool letters)
{
    std::string out(length, '\0');
    uint32_t x = 2463534242u;
    for (char& c : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = letters ? char('a' + (x >> 8) % 26) : char(x >> 24);
    }
    return out;
}

// One member of the archive written, and what its records claim.
struct SMember
{
    std::string name;
    std::string data;
    bool stored = false;
    uint32_t claim = 0; // the size both records claim; 0 for the true size
};

// A zip archive of the members, written field by field.
std::string WriteArchive(const std::vector<SMember>& members)
{
    std::string archive, directory;
    for (const SMember& m : members)
    {
        const std::string packed = m.stored ? m.data : RawDeflate(m.data);
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), uInt(m.data.size())));
        const uint32_t size = m.claim ? m.claim : uint32_t(m.data.size());
        // A stored member's two sizes are one: its claim runs its data on past what is there.
        const uint32_t compressed = m.stored ? size : uint32_t(packed.size());
        const uint32_t offset = uint32_t(archive.size());
        Put32(archive, 0x04034b50);
        Put16(archive, 20);
        Put16(archive, 0);
        Put16(archive, m.stored ? 0 : 8);
        Put32(archive, 0);
        Put32(archive, crc);
        Put32(archive, compressed);
        Put32(archive, size);
        Put16(archive, uint16_t(m.name.size()));
        Put16(archive, 0);
        archive += m.name + packed;
        Put32(directory, 0x02014b50);
        Put16(directory, 20);
        Put16(directory, 20);
        Put16(directory, 0);
        Put16(directory, m.stored ? 0 : 8);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, compressed);
        Put32(directory, size);
        Put16(directory, uint16_t(m.name.size()));
        for (int i = 0; i < 4; ++i)
            Put16(directory, 0);
        Put32(directory, 0);
        Put32(directory, offset);
        directory += m.name;
    }
    const uint32_t start = uint32_t(archive.size());
    archive += directory;
    Put32(archive, 0x06054b50);
    Put32(archive, 0);
    Put16(archive, uint16_t(members.size()));
    Put16(archive, uint16_t(members.size()));
    Put32(archive, uint32_t(directory.size()));
    Put32(archive, start);
    Put16(archive, 0);
    return archive;
}

// One lie of the table: the member, what it is made of and what it claims.
struct SLie
{
    const char* member;
    const char* what;
    uint32_t claim;
    bool stored;
    size_t padding; // noise after the member's own bytes
    const char* problem;
};

struct SGame
{
    fs::path home;
    fs::path root; // empty: the build's own game folder
    qvtest::SGameRun run;
    double menuSeconds = -1; // from the start to the main menu's line
    std::string out;
};

// Plays the menu session, and notes when the main menu's line comes out. The game's output is
// line-buffered for it (stdbuf replaces itself with the game, so the game is still the process
// watched).
void Play(SGame& game)
{
    std::string command = LineBufferedGameCommand(
        game.home.string(), "play --engine.fixedstep=0.0125 --engine.randomseed=7", game.root.string());
    qvtest::GameProcess process(command, SessionFile(game.home.string()));
    const auto start = std::chrono::steady_clock::now();
    game.run = WaitWatchingFor(
        process, game.home, "Main menu: shown", std::chrono::milliseconds(100),
        [&] {
            game.menuSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        },
        game.out);
}

bool Prepare(SGame& game)
{
    game.home = MakeHome();
    fs::create_directories(game.home / "Brannoch" / "quorvane" / "sessions");
    return WriteNameEntryAndLeave(SessionFile(game.home.string()), false);
}
} // namespace

TEST(HostileArchive, LyingMembersAreRefusedByNameAndTheGameStartsAsItWould)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The peak memory compared is the optimised game's; the archive's reader runs under the
    // sanitizers in ZipClaimsTest and fuzz_zip.
    GTEST_SKIP() << "measures the optimised game's memory";
#endif
    const fs::path built = fs::path(QV_BINARY_DIR) / "home";
    const std::string realArchive = (built / "media" / "quorvane" / "resources.brn").string();
    // The game's resources taken out of their archive, to be written into the hostile one.
    qvtest::TempDir resources("qv_archive");
    const std::string extract =
        "python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
        realArchive + "' '" + resources.Path() + "'";
    ASSERT_EQ(std::system(extract.c_str()), 0);

    const SLie lies[] = {
        {"sea_plain.jpg", "picture, 2 GB claimed over 2.1 MB deflated", 2147483647u, false, 2100000,
         "it claims more than the 68157440 bytes a picture may hold"},
        {"power_chest2.png", "picture, 200 MB claimed deflated", 200u << 20, false, 220000,
         "it claims more than the 68157440 bytes a picture may hold"},
        {"board_glow.png", "picture stored past the end", 0, true, 0,
         "its data runs past the end of the archive's data"},
        {"tooltip.xml", "XML, 50 MB claimed deflated", 50u << 20, false, 100000,
         "it claims more than the 16777216 bytes a text or data file may hold"},
    };
    std::vector<SMember> members;
    std::map<std::string, uint32_t> claims;
    for (const auto& entry : fs::recursive_directory_iterator(resources.Path()))
    {
        if (!entry.is_regular_file())
            continue;
        SMember member;
        member.name = fs::relative(entry.path(), resources.Path()).generic_string();
        member.data = qvtest::ReadWholeFile(entry.path().string());
        for (const SLie& lie : lies)
        {
            if (member.name != lie.member)
                continue;
            // Trailing bytes a picture's decoder passes over; in the XML they are a comment.
            if (lie.padding)
                member.data += member.name.ends_with(".xml") ? "<!-- " + Noise(lie.padding, true) + " -->\n"
                                                             : Noise(lie.padding, false);
            member.stored = lie.stored;
            member.claim = lie.stored ? uint32_t(member.data.size() + (10u << 20)) : lie.claim;
            claims[lie.member] = member.claim;
            // A deflated lie stays inside deflate's own ratio: only its claim can refuse it.
            EXPECT_TRUE(lie.stored || uint64_t(member.claim) <= RawDeflate(member.data).size() * 1032)
                << lie.member;
        }
        members.push_back(std::move(member));
    }
    for (const SLie& lie : lies)
        ASSERT_TRUE(fs::is_regular_file(fs::path(resources.Path()) / lie.member)) << lie.member;

    SGame real, hostile;
    ASSERT_TRUE(Prepare(real));
    ASSERT_TRUE(Prepare(hostile));
    hostile.root = hostile.home / "root";
    const fs::path game = hostile.root / "media" / "quorvane";
    fs::create_directories(game);
    LinkTreeButArchive(built / "media", hostile.root / "media");
    const std::string archivePath = (game / "resources.brn").string();
    ASSERT_TRUE(qvtest::WriteWholeFile(archivePath, WriteArchive(members)));

    // Both games at once, so the machine's load is the same for both.
    std::thread realGame([&real] { Play(real); });
    Play(hostile);
    realGame.join();

    ASSERT_EQ(real.run.code, 0) << qvtest::Describe(real.run) << "\n" << real.out;
    EXPECT_EQ(real.out.find("Archive \""), std::string::npos) << real.out;
    std::printf("real archive: peak %ld MB, main menu after %.1f s; hostile archive: peak %ld MB, main menu "
                "after %.1f s\n",
                real.run.peakKilobytes / 1024, real.menuSeconds, hostile.run.peakKilobytes / 1024,
                hostile.menuSeconds);
    for (const SLie& lie : lies)
    {
        SCOPED_TRACE(lie.member);
        const std::vector<std::string> refused = LinesStarting(
            hostile.out, "Archive \"" + archivePath + "\": member \"" + lie.member + "\" (claiming ");
        std::printf("%-16s %-44s %s\n", lie.member, lie.what,
                    refused.empty() ? "(no line)" : refused[0].c_str());
        // Once, however often the game asks for it.
        ASSERT_EQ(refused.size(), 1u) << hostile.out.substr(0, 4000);
        EXPECT_NE(refused[0].find(lie.problem), std::string::npos) << refused[0];
        EXPECT_NE(refused[0].find("(claiming " + std::to_string(claims[lie.member]) + " bytes"),
                  std::string::npos)
            << refused[0];
    }
    EXPECT_EQ(hostile.run.code, 0) << qvtest::Describe(hostile.run) << "\n" << hostile.out;
    EXPECT_NE(hostile.out.find("Main menu: shown"), std::string::npos) << hostile.out;
    // A layout of the game's own refused is a damaged game: the player is told so over the menu,
    // and the notice's button ends the game (the session's next press).
    EXPECT_NE(hostile.out.find("the game's files are damaged (the first: resources:tooltip.xml)"),
              std::string::npos)
        << hostile.out;
    // Guards against a freeze and a claim taken at its word, not timings: the main menu comes
    // within the real game's own time and ten seconds, and the game grows no more than 64 MB past
    // the real one.
    ASSERT_GE(real.menuSeconds, 0.0) << real.out;
    ASSERT_GE(hostile.menuSeconds, 0.0) << hostile.out;
    EXPECT_LT(hostile.menuSeconds, real.menuSeconds + 10.0);
    EXPECT_LT(hostile.run.peakKilobytes / 1024, real.run.peakKilobytes / 1024 + 64);
}
