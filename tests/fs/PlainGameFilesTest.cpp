// Game files open as plain files only: a fifo, a folder, a device (through a link, as the game
// folder's links are followed) or a socket in a file's place is refused at once, named in the log
// once with what it is, whether a file of the game or its archive opens it; a plain file still
// opens, reads and is written as before.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "engine/fs/ZFile.h"
#include "engine/fs/ZZipArchive.h"
#include "fs/FsTestSupport.h"

namespace
{
struct SPlace
{
    const char* what;
    // Puts the thing at `path`; false when this machine cannot make it.
    std::function<bool(const std::string& path)> make;
    const char* words; // what the log calls it
};

const SPlace kPlaces[] = {
    {"fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; },
     "a fifo (a named pipe)"},
    {"folder", [](const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }, "a folder"},
    {"device", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }, "a device"},
    {"socket",
     [](const std::string& path)
     {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         if (fd < 0 || path.size() >= sizeof(address.sun_path))
             return false;
         path.copy(address.sun_path, path.size());
         const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
         close(fd);
         return bound;
     },
     "a socket"},
};

class PlainGameFiles : public fstest::ScratchTest
{
protected:
    // Runs `open` on a thread of its own; a fifo that blocked it is opened from the other end so
    // that the thread ends and the test can fail rather than hang.
    int OpenWithin(const std::string& path, const std::function<int()>& open)
    {
        auto result = std::async(std::launch::async, open);
        // Only tells a hang from a slow machine.
        if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << path << " blocked its reader";
            const int status = result.get();
            if (writer >= 0)
                close(writer);
            return status;
        }
        return result.get();
    }
};

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}
} // namespace

TEST_F(PlainGameFiles, WhatIsNoPlainFileIsRefusedAtOnceAndNamedOnce)
{
    for (const SPlace& place : kPlaces)
    {
        SCOPED_TRACE(place.what);
        for (const char* reader : {"file", "archive"})
        {
            SCOPED_TRACE(reader);
            const std::string path = Path(std::string(place.what) + "_" + reader + ".ogg");
            ASSERT_TRUE(place.make(path));
            testing::internal::CaptureStderr();
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                if (std::string(reader) == "file")
                {
                    for (uint32_t flags : {uint32_t(FILE_READ), uint32_t(FILE_UPDATE)})
                    {
                        ZFile file(path, flags);
                        EXPECT_EQ(OpenWithin(path, [&] { return file.Open(); }), 1);
                        EXPECT_FALSE(file.IsOpen());
                    }
                }
                else
                {
                    ZZipArchive archive(path.c_str());
                    EXPECT_EQ(OpenWithin(path, [&] { return archive.Open(); }), 1);
                }
            }
            const std::string log = testing::internal::GetCapturedStderr();
            EXPECT_EQ(
                Count(log, "File \"" + path + "\" is refused: it is " + place.words + ", no plain file\n"),
                1u)
                << log;
            EXPECT_EQ(Count(log, "\n"), 1u) << log;
        }
    }
}

TEST_F(PlainGameFiles, APlainFileAndALinkToOneOpenAsBefore)
{
    const std::string path = Path("plain.txt");
    fstest::WriteWholeFile(path, "plain bytes");
    ASSERT_EQ(symlink(path.c_str(), Path("linked.txt").c_str()), 0);
    for (const std::string& name : {path, Path("linked.txt")})
    {
        ZFile file(name, FILE_READ);
        ASSERT_EQ(file.Open(), 0) << name;
        std::string got(size_t(file.GetSize()), '\0');
        EXPECT_EQ(file.ReadAll(got.data()), 0);
        EXPECT_EQ(got, "plain bytes");
    }
    // Writing creates, truncates and appends as the modes say.
    {
        ZFile file(Path("made.txt"), FILE_WRITE);
        ASSERT_EQ(file.Open(), 0);
        EXPECT_TRUE(file.Write("abc", 3));
    }
    {
        ZFile file(Path("made.txt"), FILE_APPEND);
        ASSERT_EQ(file.Open(), 0);
        EXPECT_TRUE(file.Write("de", 2));
    }
    EXPECT_EQ(fstest::ReadWholeFile(Path("made.txt")), "abcde");
    struct stat info;
    ASSERT_EQ(stat(Path("made.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0002, 0u) << "never world-writable";
}
