// The game engine's mounts: the game folders, the resource archive's name by language and its
// place before or after the loose folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGameEngine.h"
#include "engine/core/ZModule.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "support/TestFiles.h"

namespace
{
// The names are fixed so that the mounts can be foretold: the lower-case one is the one that turns
// up in paths such as "media:quorvane". The single-instance check is answered with true, so the
// tests do not depend on what else is running.
class MountEngine : public ZGameEngine
{
public:
    MountEngine() { SetNames("Quorvane", "quorvane"); }
    bool CheckSingleInstance() override { return true; }
};

// The places of an alias as "archive#path" or "path", in search order.
std::vector<std::string> Places(ZMountTable* table, const char* alias)
{
    std::vector<std::string> out;
    // The table's own order is kept, so an index into the result is also the search position. An
    // entry in an archive gives "game:resources.brn#" and its path; a loose folder gives the path
    // alone.
    for (const SMountEntry& e : table->GetEntries())
        if (e.name == alias)
            out.push_back(e.archive.empty() ? e.path : e.archive + "#" + e.path);
    return out;
}

class GameEngineMounts : public ::testing::Test
{
protected:
    // The engine deletes the file system it finds when it goes.
    void NewFileSystem() { new ZFileSystem(&ownTable); }
    void TearDown() override
    {
        // These settings are global and the cases below change them, so they are reset here to
        // keep one test from steering the next.
        g_language.Reset(false);
        g_gameResourceFileLast.Reset(false);
        g_gameDisableResourceFile.Reset(false);
    }
    // The file system is given a pointer to this table. As a fixture member it outlives the engine
    // that a test body makes and the file system that goes with it.
    ZMountTable ownTable;
};
} // namespace

TEST_F(GameEngineMounts, GamePathsHangOffTheKeyName)
{
    // The pointer is not kept, because the engine finds the file system by itself. An engine takes
    // its file system with it, so the next engine needs a new one.
    NewFileSystem();
    MountEngine engine;
    engine.MountGamePaths();
    EXPECT_EQ(Places(&ownTable, "game"), std::vector<std::string>{"media:quorvane"});
    EXPECT_EQ(Places(&ownTable, "shaders"), std::vector<std::string>{"game:shaders"});
    EXPECT_EQ(Places(&ownTable, "audio"), std::vector<std::string>{"game:audio"});
    EXPECT_EQ(engine.GetShaderDefsPath(), "media:quorvane/shaders.def");
}

TEST_F(GameEngineMounts, ResourcesByLanguageAndOrder)
{
    struct Case
    {
        const char* language;
        bool last;
        bool disabled;
        // Position of the loose folder in the search order. With two entries the archive is then
        // at 1 - folderIndex: a folder at 1 means that the archive at 0 is searched first.
        size_t folderIndex;
        std::string archive;
        std::string localized;
    } const cases[] = {
        {"en", false, false, 1, "game:resources.brn", "resources:localized/en"},
        {"de", false, false, 1, "game:resources_de.brn", "resources:localized/de"},
        {"en", true, false, 0, "game:resources.brn", "resources:localized/en"},
        {"en", false, true, 0, "", "resources:localized/en"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + (c.last ? " last" : "") + (c.disabled ? " disabled" : ""));
        // Assigning a new value empties the table but keeps its address. Without this the entries
        // of earlier cases would pile up and the count below would be wrong.
        ownTable = ZMountTable();
        NewFileSystem();
        g_language.SetFromText(c.language, false, false);
        g_gameResourceFileLast.SetValue(c.last);
        g_gameDisableResourceFile.SetValue(c.disabled);
        MountEngine engine;
        engine.MountResources();
        const std::vector<std::string> places = Places(&ownTable, "resources");
        // This must stop the test on failure, since the lines below index into the list. A
        // disabled archive leaves the folder as the single entry.
        ASSERT_EQ(places.size(), c.disabled ? 1u : 2u);
        EXPECT_EQ(places[c.folderIndex], "media:quorvane");
        if (!c.disabled)
        {
            // A substring search, because Places adds "#" and the path inside the archive after
            // the name.
            EXPECT_NE(places[1 - c.folderIndex].find(c.archive), std::string::npos)
                << places[1 - c.folderIndex];
        }
        EXPECT_EQ(Places(&ownTable, "localized"), std::vector<std::string>{c.localized});
    }
}

TEST(Modules, UnregisteredLayersAreNotFound)
{
    MountEngine engine;
    engine.AddModule(new ZModule<int>("ZSomething"));
    EXPECT_NE(engine.FindModule("ZSomething"), nullptr);
    // The null needs the cast: a braced list must deduce one element type, and a bare nullptr does
    // not match const char*.
    for (const char* name : {"ZRenderD3D9", "ZInputDX", "ZAudioOpenAL", static_cast<const char*>(nullptr)})
        EXPECT_EQ(engine.FindModule(name), nullptr);
}

// A damaged resource archive is named in the error, not only the first resource that then fails;
// a missing one (a game run from its folders) and a sound one say nothing.
TEST_F(GameEngineMounts, ADamagedArchiveIsNamed)
{
    qvtest::TempDir media("qvmedia");
    ASSERT_TRUE(CreateDirectoryTree((media.Path() + "/quorvane").c_str()));
    // Each call is a fresh start on the same folder. Capturing begins after MountGamePaths and is
    // read before the engine is destroyed, so the returned text comes from MountResources alone.
    const auto startUp = [&]
    {
        ownTable = ZMountTable();
        ownTable.AddMount("media", media.Path().c_str());
        NewFileSystem();
        MountEngine engine;
        engine.MountGamePaths();
        ::testing::internal::CaptureStderr();
        engine.MountResources();
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(startUp(), "") << "no archive";
    qvtest::WriteWholeFile(media.Path() + "/quorvane/resources.brn", "this is no zip archive");
    const std::string said = startUp();
    EXPECT_NE(said.find("resources.brn"), std::string::npos) << said;
    EXPECT_NE(said.find("damaged"), std::string::npos) << said;
    // An empty archive: the end record alone.
    qvtest::WriteWholeFile(media.Path() + "/quorvane/resources.brn",
                           std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // The file is now 4 + 18 = 22 bytes long and has no entries. Being empty does not count as
    // damage, so the name reported a moment ago is no longer mentioned.
    EXPECT_EQ(startUp(), "");
}
