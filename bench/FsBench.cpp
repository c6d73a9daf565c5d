// File-system speed: member reads from a zip archive and mount-name resolution.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "engine/fs/ZMountTable.h"
#include "engine/fs/ZZipArchive.h"

namespace
{
std::string FixtureArchive()
{
    // The source path given to the compiler locates the fixture: /src/bench/FsBench.cpp becomes
    // /src/tests/fixtures/fs/python.zip. A relative path gives a relative result, which then
    // depends on the working directory.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("bench/")) + "tests/fixtures/fs/python.zip";
}

// The 150 000-byte deflated member, read whole through a member file in 64 KB chunks.
void BM_ZipReadDeflatedMember(benchmark::State& state)
{
    ZZipArchive archive(FixtureArchive().c_str());
    if (archive.Open() != 0)
    {
        state.SkipWithError("fixture archive missing");
        return;
    }
    std::vector<char> buffer(65536);
    for (auto _ : state)
    {
        std::unique_ptr<IFile> file(archive.OpenMember("big.txt"));
        file->Open();
        size_t total = 0;
        // Read returning 0 ends the loop. With full reads the member arrives as 65536, 65536 and
        // 18928 bytes.
        while (size_t n = file->Read(buffer.data(), buffer.size()))
            total += n;
        file->Close();
        benchmark::DoNotOptimize(total);
    }
    // The member's size is written in by hand here, not taken from total, so it must change with
    // the fixture.
    state.SetBytesProcessed(state.iterations() * 150000);
    archive.Close();
}
BENCHMARK(BM_ZipReadDeflatedMember);

// The same member in one Z_FINISH pass.
void BM_ZipReadMemberWhole(benchmark::State& state)
{
    ZZipArchive archive(FixtureArchive().c_str());
    if (archive.Open() != 0)
    {
        state.SkipWithError("fixture archive missing");
        return;
    }
    // The lookup happens once, ahead of the loop, so unlike the benchmark above this one does not
    // time finding the member by name.
    int index = archive.FindMember("big.txt");
    // ReadMember is given no buffer size, so the buffer must hold the whole member.
    std::vector<char> buffer(150000);
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.ReadMember(index, buffer.data()));
    state.SetBytesProcessed(state.iterations() * 150000);
    archive.Close();
}
BENCHMARK(BM_ZipReadMemberWhole);

void BM_ResolveMountPath(benchmark::State& state)
{
    // The mounts form a chain: localized points into resources, resources into game, game into
    // media and media into home, and only home names a real folder. The name resolved below starts
    // at the far end of it.
    ZMountTable table;
    table.AddMount("home", "/opt/quorvane");
    table.AddMount("media", "home:media");
    table.AddMount("game", "media:quorvane");
    table.AddMount("resources", "", "game:resources.brn", false);
    table.AddMount("resources", "game:");
    table.AddMount("localized", "resources:localized/en");
    std::string out;
    for (auto _ : state)
    {
        ResolveMountPath(&table, out, "localized:Strings.xml");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResolveMountPath);
// A resource archive of the game's size, made here so that every run reads the same bytes: 300
// members of 44 to 176 KB, every other one deflated text and the others stored noise (images and
// sounds arrive compressed already), about 20 MB in all. Written field by field, little-endian.
class BenchArchive
{
public:
    // The function-local static builds the archive on the first call, and both archive benchmarks
    // then share it. They call this ahead of their timing loops, so building is not measured.
    static const BenchArchive& Get()
    {
        static const BenchArchive archive;
        return archive;
    }
    std::string path = "/tmp/qv_bench_resources.zip";
    // Sum of the member sizes before compression. Both archive benchmarks check their byte totals
    // against it and derive their throughput from it.
    uint64_t uncompressed = 0;
    uint64_t fileSize = 0;
    int members = 0;
    // Stays false unless the whole file was written and closed without error; the benchmarks skip
    // themselves when it is false.
    bool ok = false;

private:
    BenchArchive()
    {
        std::vector<uint8_t> out;
        std::vector<uint8_t> directory;
        uint32_t seed = 12345;
        // A linear congruential generator that wraps at 32 bits; the fixed seed makes its sequence
        // repeat in every run. The low 8 bits are dropped because they cycle quickly: the lowest
        // one merely alternates.
        auto next = [&seed]()
        {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        static const char* const kWords[] = {"tile ",  "token ", "crew ",  "dive ",  "air ",   "pearl ",
                                             "reef ",  "shell ", "coral ", "depth ", "chest ", "map\n",
                                             "level ", "score ", "power ", "wreck "};
        for (int i = 0; i < 300; ++i)
        {
            // The step of 7919 scatters the sizes over 45056 to 180223 without repeating one:
            // member 0 gets 45056, member 17 gets 179679, and member 18 wraps round to 52430.
            const uint32_t size = 45056 + uint32_t((i * 7919) % 135168);
            const bool deflated = i % 2 == 0;
            std::vector<uint8_t> data;
            data.reserve(size);
            while (data.size() < size)
            {
                if (deflated)
                {
                    // The size test inside the word loop cuts the last word short, so the data
                    // ends at exactly size bytes, the figure written in both headers.
                    for (const char* w = kWords[next() % 16]; *w && data.size() < size; ++w)
                        data.push_back(uint8_t(*w));
                }
                else
                    data.push_back(uint8_t(next()));
            }
            std::vector<uint8_t> packed;
            if (deflated)
            {
                z_stream z{};
                // Negative window bits give raw deflate data with no zlib header or trailer, which
                // is the form a zip member holds.
                deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
                // The bound leaves room for the worst case, so the single Z_FINISH call below can
                // complete without a loop for more output.
                packed.resize(deflateBound(&z, size));
                z.next_in = data.data();
                z.avail_in = size;
                z.next_out = packed.data();
                z.avail_out = uInt(packed.size());
                deflate(&z, Z_FINISH);
                // Cuts the buffer to the bytes produced, since packed.size() becomes the
                // compressed size in both headers.
                packed.resize(z.total_out);
                deflateEnd(&z);
            }
            else
                packed = data;
            // Zip checksums cover the uncompressed bytes, even for a deflated member.
            const uint32_t crc = uint32_t(crc32(0, data.data(), size));
            const std::string name = "bench/member_" + std::to_string(i) + (deflated ? ".xml" : ".png");
            // Must be taken before the local header is appended: the directory entry stores it as
            // the place where that header starts.
            const uint32_t offset = uint32_t(out.size());
            const uint16_t method = deflated ? 8 : 0;
            // Local header: 30 fixed bytes, then the name and the data. The flags are 0, so the
            // checksum and sizes must be right here and not follow the data.
            U32(out, 0x04034b50);
            U16(out, 20);
            U16(out, 0);
            U16(out, method);
            U32(out, 0); // time and date
            U32(out, crc);
            U32(out, uint32_t(packed.size()));
            U32(out, size);
            U16(out, uint16_t(name.size()));
            U16(out, 0);
            out.insert(out.end(), name.begin(), name.end());
            out.insert(out.end(), packed.begin(), packed.end());

            // The matching directory entry, 46 fixed bytes and the name. Entries gather in a
            // buffer of their own because the directory has to come after the last member.
            U32(directory, 0x02014b50);
            U16(directory, 20);
            U16(directory, 20);
            U16(directory, 0);
            U16(directory, method);
            U32(directory, 0);
            U32(directory, crc);
            U32(directory, uint32_t(packed.size()));
            U32(directory, size);
            U16(directory, uint16_t(name.size()));
            U16(directory, 0);
            U16(directory, 0);
            U16(directory, 0);
            U16(directory, 0);
            U32(directory, 0);
            U32(directory, offset);
            directory.insert(directory.end(), name.begin(), name.end());
            uncompressed += size;
            ++members;
        }
        // Taken before the directory is appended, as the end record must give the offset where it
        // begins.
        const uint32_t directoryAt = uint32_t(out.size());
        out.insert(out.end(), directory.begin(), directory.end());
        // End record, 22 bytes with an empty comment. The member count appears twice, for this
        // disk and for the whole archive, in 16-bit fields that 300 fits easily.
        U32(out, 0x06054b50);
        U16(out, 0);
        U16(out, 0);
        U16(out, uint16_t(members));
        U16(out, uint16_t(members));
        U32(out, uint32_t(directory.size()));
        U32(out, directoryAt);
        U16(out, 0);
        fileSize = out.size();
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
            // fclose comes first in the condition so the file is closed even after a short write;
            // its result counts because buffered bytes may only reach the disk then.
            ok = std::fclose(f) == 0 && ok;
        }
    }
    static void U16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    // Low half first, and U16 puts the low byte first, so 0x04034b50 is stored as 50 4b 03 04.
    static void U32(std::vector<uint8_t>& v, uint32_t x)
    {
        U16(v, uint16_t(x));
        U16(v, uint16_t(x >> 16));
    }
};

// Every member of the archive read once: whole in one pass (0), or through member files in 64 KB
// reads (1). Throughput counts the bytes delivered; compare `unzip -p` of the same file.
void BM_ZipReadWholeArchive(benchmark::State& state)
{
    const BenchArchive& bench = BenchArchive::Get();
    if (!bench.ok)
    {
        state.SkipWithError("could not write the archive");
        return;
    }
    ZZipArchive archive(bench.path.c_str());
    // The entry count is compared too, so an archive that opens with a different number of members
    // is not timed.
    if (archive.Open() != 0 || archive.GetEntryCount() != bench.members)
    {
        state.SkipWithError("archive did not open");
        return;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    for (auto _ : state)
    {
        total = 0;
        for (int i = 0; i < archive.GetEntryCount(); ++i)
        {
            SZipEntry entry;
            archive.GetEntry(i, entry);
            if (state.range(0) == 0)
            {
                if (buffer.size() < entry.size)
                    buffer.resize(entry.size);
                // A member that fails adds nothing, as does one that will not open in the other
                // mode, so the total falls short and the check after the loop reports it.
                if (archive.ReadMember(i, buffer.data()) == 0)
                    total += entry.size;
            }
            else
            {
                std::unique_ptr<IFile> file(archive.OpenMember(entry.name.c_str()));
                if (!file || file->Open() != 0)
                    continue;
                // The read size is fixed at 64 KB although the buffer holds 1 MB.
                while (size_t n = file->Read(buffer.data(), 65536))
                    total += n;
                file->Close();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    // The total restarts with each pass, so this checks the last one.
    if (total != bench.uncompressed)
        state.SkipWithError("members read short");
    state.SetBytesProcessed(int64_t(state.iterations() * bench.uncompressed));
    state.counters["archive_MB"] = double(bench.fileSize) / 1.0e6;
    state.counters["members"] = double(bench.members);
    archive.Close();
}
BENCHMARK(BM_ZipReadWholeArchive)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same archive through `unzip -p` (every member to a pipe), read by this process: the
// yardstick for BM_ZipReadWholeArchive in the same run. The goal is at least 0.8 x its speed.
void BM_UnzipPipeWholeArchive(benchmark::State& state)
{
    const BenchArchive& bench = BenchArchive::Get();
    if (!bench.ok || std::system("command -v unzip > /dev/null 2>&1") != 0)
    {
        state.SkipWithError("no archive or no unzip");
        return;
    }
    // With -p unzip writes only the members' contents, without names, so the bytes read can be
    // compared with the uncompressed sum.
    const std::string command = "unzip -p '" + bench.path + "'";
    std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    for (auto _ : state)
    {
        total = 0;
        // Each pass starts a new process, so its start-up and its opening of the archive are part
        // of the time.
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
        {
            state.SkipWithError("unzip did not start");
            return;
        }
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            total += n;
        // Waits for unzip to exit, which keeps its whole run inside the timed pass.
        pclose(pipe);
        benchmark::DoNotOptimize(total);
    }
    if (total != bench.uncompressed)
        state.SkipWithError("unzip gave a different size");
    state.SetBytesProcessed(int64_t(state.iterations() * bench.uncompressed));
}
// Real time: the work is done by the unzip process, not by this one.
BENCHMARK(BM_UnzipPipeWholeArchive)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
