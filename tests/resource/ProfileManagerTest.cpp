// Player profiles: the folder scan, new profiles and their numbers, renaming, selection with its
// saves and loads, deletion that keeps the current index right, sub-profiles, the per-player file
// stream, and saves that never lose the previous file nor write one this run has not read.
//
// Sections:
//   The list and its players
//   The player's files
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZStream.h"
#include "engine/resource/ZProfileManager.h"
#include "tests/support/PlayerDataTestSupport.h"

namespace
{
using playerdata::ReadWholeFile;
using playerdata::WriteWholeFile;

class RecordingListener : public ZProfileListener, public IPropertyListener
{
public:
    int OnProfileLoaded() override { return Log("loaded"); }
    int OnProfileSaved() override { return Log("saved"); }
    int OnProfileSaving() override { return Log("saving"); }
    int OnProfileLoading() override { return Log("loading"); }
    void OnPropertyChanged(ZProperty*) override
    {
        if (ZProfileManager::PeekInstance() && ZProfileManager::PeekInstance()->IsLoading())
            ++scoreChangesWhileLoading;
    }
    int Log(const char* what)
    {
        events.push_back(what);
        return 0;
    }
    std::vector<std::string> events;
    int scoreChangesWhileLoading = 0;
};

class ProfileTest : public playerdata::ScratchFolder
{
protected:
    void SetUp() override
    {
        ScratchFolder::SetUp();
        ZPropertyManager::GetInstance();
        g_gameCurrentProfile.Reset(false);
        g_profileScore.Reset(false);
        g_profileName.Reset(false);
    }
    void TearDown() override
    {
        ZProfileManager::DestroyInstance();
        g_gameCurrentProfile.Reset(false);
        g_profileScore.Reset(false);
        g_profileName.Reset(false);
        ScratchFolder::TearDown();
    }
    std::string Profiles() const { return Path("profiles/"); }
    // A profile folder with the given file text ("" for a folder without "profile.txt").
    void MakeProfile(const std::string& folder, const std::string& text)
    {
        ASSERT_TRUE(CreateDirectoryTree((Profiles() + folder).c_str()));
        if (!text.empty())
            WriteWholeFile(Profiles() + folder + "/profile.txt", text);
    }
    ZProfileManager* Make() { return new ZProfileManager(Profiles().c_str()); }
    std::vector<std::string> Names(const ZProfileManager& m) const
    {
        std::vector<std::string> names;
        m.ListProfileNames(names);
        return names;
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// The list and its players

TEST_F(ProfileTest, TheScanListsProfileFoldersByNumberAndIgnoresFiles)
{
    MakeProfile("profile_10", "profile.name = Ten\n");
    MakeProfile("profile_2", "profile.name = Two\n");
    // A player whose profile file is gone keeps the rest of their files.
    MakeProfile("profile_1", "");
    WriteWholeFile(Profiles() + "profile_1/levels.xml", "<levelcontrol progress=\"1\"/>");
    WriteWholeFile(Profiles() + "profile_3", "a stray file, not a profile");
    // A folder left with nothing in it (a new player's first save cut off by a crash) is no player.
    ASSERT_TRUE(CreateDirectoryTree((Profiles() + "profile_0/relax").c_str()));
    ZProfileManager* m = Make();
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"No name", "Two", "Ten"}));
    EXPECT_EQ(m->GetCurrentIndex(), 0);
    EXPECT_EQ(m->GetCurrentFolder(), Profiles() + "profile_1/");
    EXPECT_EQ(g_profileName.GetValue(), "No name");
}

TEST_F(ProfileTest, AFolderLeftEmptyByACutOffFirstSaveIsNoPlayerAndTheNextNewPlayerTakesIt)
{
    ASSERT_TRUE(CreateDirectoryTree((Profiles() + "profile_0/relax").c_str()));
    ZProfileManager* m = Make();
    EXPECT_EQ(m->GetProfileCount(), 0);
    EXPECT_EQ(m->GetCurrent(), nullptr);
    ASSERT_TRUE(m->NewProfile("Ann"));
    EXPECT_EQ(m->GetCurrentFolder(), Profiles() + "profile_0/");
    EXPECT_NE(ReadWholeFile(Profiles() + "profile_0/profile.txt").find("profile.name = Ann"),
              std::string::npos);
}

TEST_F(ProfileTest, AMissingProfilesFolderGivesNoProfiles)
{
    ZProfileManager* m = Make();
    EXPECT_EQ(m->GetProfileCount(), 0);
    EXPECT_EQ(m->GetCurrent(), nullptr);
    EXPECT_EQ(m->GetCurrentIndex(), -1);
    EXPECT_EQ(m->SaveProfile(), 0);
    EXPECT_FALSE(FileExists(Profiles().c_str()));
}

TEST_F(ProfileTest, AnOutOfRangeCurrentProfileFallsBackToTheFirst)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    MakeProfile("profile_1", "profile.name = Bo\nprofile.score = 20\n");
    g_gameCurrentProfile.SetValue(5);
    ZProfileManager* m = Make();
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 0);
    EXPECT_EQ(m->GetCurrentIndex(), 0);
    EXPECT_EQ(g_profileName.GetValue(), "Ada");
    EXPECT_EQ(g_profileScore.GetValue(), 10);

    g_gameCurrentProfile.SetValue(1);
    m->ScanProfiles(true);
    EXPECT_EQ(g_profileName.GetValue(), "Bo");
    EXPECT_EQ(g_profileScore.GetValue(), 20);
}

TEST_F(ProfileTest, ANewProfileTakesTheNextFreeFolderNumber)
{
    struct Case
    {
        std::vector<int> existing;
        int expected;
    };
    const Case cases[] = {{{0, 1, 3}, 4}, {{0, 1, 2}, 3}, {{}, 0}, {{5}, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.existing));
        DeleteDirectoryTree(Profiles().c_str());
        for (int n : c.existing)
            MakeProfile("profile_" + std::to_string(n), "profile.name = P" + std::to_string(n) + "\n");
        ZProfileManager::DestroyInstance();
        g_gameCurrentProfile.Reset(false);
        ZProfileManager* m = Make();
        ASSERT_TRUE(m->NewProfile("Fresh"));
        EXPECT_EQ(m->GetCurrentFolder(), Profiles() + "profile_" + std::to_string(c.expected) + "/");
    }
}

TEST_F(ProfileTest, ANewProfileStartsAtTheDefaultsAndIsWrittenAtOnce)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    ZProfileManager* m = Make();
    g_profileScore.SetValue(77); // Ada's unsaved progress
    ASSERT_TRUE(m->NewProfile("Bo"));
    EXPECT_EQ(m->GetCurrentIndex(), 1);
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 1);
    EXPECT_EQ(g_profileScore.GetValue(), 0);
    EXPECT_EQ(g_profileName.GetValue(), "Bo");
    EXPECT_EQ(ReadWholeFile(Profiles() + "profile_1/profile.txt"),
              ZPropertyFile::WithCheck("profile.name = Bo\n"));
    EXPECT_NE(ReadWholeFile(Profiles() + "profile_0/profile.txt").find("profile.score = 77"),
              std::string::npos)
        << "the previous player's progress is saved before the switch";

    EXPECT_FALSE(m->NewProfile("Ada")) << "the name exists";
    EXPECT_FALSE(m->NewProfile("Has # hash")) << "a name the file cannot hold";
    EXPECT_FALSE(m->NewProfile(nullptr));
    EXPECT_EQ(m->GetProfileCount(), 2);
    EXPECT_EQ(m->GetCurrentIndex(), 1);
}

// A name with outer blanks would read back without them: it is taken trimmed, so two profiles
// never end up with one name, and a blank name is refused.
TEST_F(ProfileTest, NamesAreTakenWithoutTheirOuterBlanks)
{
    MakeProfile("profile_0", "profile.name = Ada\n");
    ZProfileManager* m = Make();
    EXPECT_FALSE(m->NewProfile(" Ada ")) << "Ada with blanks is Ada";
    EXPECT_FALSE(m->NewProfile("   ")) << "a blank name";
    EXPECT_FALSE(m->NewProfile(""));
    EXPECT_EQ(m->GetProfileCount(), 1);
    ASSERT_TRUE(m->NewProfile("\tBo  "));
    EXPECT_EQ(g_profileName.GetValue(), "Bo");
    EXPECT_TRUE(m->NameExists("Bo"));
    EXPECT_FALSE(m->RenameProfile(1, "Ada  ")) << "renamed onto another profile's name";
    EXPECT_FALSE(m->RenameProfile(0, " "));
    ASSERT_TRUE(m->RenameProfile(0, "  Cy"));
    EXPECT_TRUE(m->NameExists("Cy"));
    // What the files say after a fresh scan is what the manager said.
    m->ScanProfiles(false);
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Cy", "Bo"}));
}

TEST_F(ProfileTest, Renaming)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    MakeProfile("profile_1", "# Bo's own note\nprofile.name = Bo\nprofile.score = 20\n");
    ZProfileManager* m = Make();
    EXPECT_FALSE(m->RenameProfile(0, "Bo")) << "another profile's name";
    EXPECT_FALSE(m->RenameProfile(0, "Ada")) << "its own name exists too";
    EXPECT_FALSE(m->RenameProfile(2, "Cy"));
    EXPECT_FALSE(m->RenameProfile(-1, "Cy"));

    ASSERT_TRUE(m->RenameProfile(1, "Cy"));
    EXPECT_EQ(Names(*m), (std::vector<std::string>{"Ada", "Cy"}));
    const std::string renamed = ReadWholeFile(Profiles() + "profile_1/profile.txt");
    EXPECT_NE(renamed.find("# Bo's own note\nprofile.name = Cy\nprofile.score = 20\n"), std::string::npos)
        << renamed;
    EXPECT_EQ(g_profileName.GetValue(), "Ada") << "the current player's settings are untouched";
    EXPECT_EQ(g_profileScore.GetValue(), 10);
    EXPECT_FALSE(m->IsLoading());

    ASSERT_TRUE(m->RenameProfile(0, "Di"));
    EXPECT_EQ(g_profileName.GetValue(), "Di");
    EXPECT_EQ(ReadWholeFile(Profiles() + "profile_0/profile.txt"),
              ZPropertyFile::WithCheck("profile.name = Di\nprofile.score = 10\n"));
}

TEST_F(ProfileTest, SelectionSavesTheCurrentProfileAndLoadsTheNext)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    MakeProfile("profile_1", "profile.name = Bo\nprofile.score = 20\n");
    ZProfileManager* m = Make();
    RecordingListener listener;
    m->AddListener(&listener);
    g_profileScore.AddListener(&listener);

    m->SelectProfile(0, nullptr, true);
    EXPECT_TRUE(listener.events.empty()) << "selecting the current profile again does nothing";
    m->SelectProfile(2, nullptr, true);
    m->SelectProfile(-1, nullptr, true);
    EXPECT_TRUE(listener.events.empty());

    g_profileScore.SetValue(11);
    m->SelectProfile(1, nullptr, true);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"saving", "saved", "loading", "loaded"}));
    EXPECT_GT(listener.scoreChangesWhileLoading, 0) << "setting listeners can tell a load";
    EXPECT_EQ(g_profileScore.GetValue(), 20);
    EXPECT_EQ(g_profileName.GetValue(), "Bo");
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 1);
    EXPECT_EQ(ReadWholeFile(Profiles() + "profile_0/profile.txt"),
              ZPropertyFile::WithCheck("profile.name = Ada\nprofile.score = 11\n"));

    m->SelectProfile(0, nullptr, true);
    EXPECT_EQ(g_profileScore.GetValue(), 11);
    g_profileScore.RemoveListener(&listener);
    m->RemoveListener(&listener);
}

TEST_F(ProfileTest, DeletingKeepsTheCurrentIndexOnTheSamePlayer)
{
    struct Case
    {
        const char* name;
        int current;
        int deleted;
        int expectedIndex;   // -1: no current profile
        int expectedSetting; // game.currentprofile afterwards
        const char* currentName;
    };
    const Case cases[] = {
        {"a lower profile", 2, 0, 1, 1, "Cy"},         {"a higher profile", 0, 2, 0, 0, "Ada"},
        {"the current profile", 1, 1, -1, 1, nullptr}, {"the current, last profile", 2, 2, -1, 1, nullptr},
        {"outside the list", 1, 7, 1, 1, "Bo"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DeleteDirectoryTree(Profiles().c_str());
        MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 1\n");
        MakeProfile("profile_1", "profile.name = Bo\nprofile.score = 2\n");
        MakeProfile("profile_2", "profile.name = Cy\nprofile.score = 3\n");
        ZProfileManager::DestroyInstance();
        g_gameCurrentProfile.SetValue(c.current);
        ZProfileManager* m = Make();
        const std::string deletedFolder = Profiles() + "profile_" + std::to_string(c.deleted);

        m->DeleteProfile(c.deleted);
        EXPECT_EQ(m->GetCurrentIndex(), c.expectedIndex);
        EXPECT_EQ(g_gameCurrentProfile.GetValue(), c.expectedSetting);
        EXPECT_LT(g_gameCurrentProfile.GetValue(), m->GetProfileCount());
        if (c.deleted < 3)
        {
            EXPECT_FALSE(FileExists(deletedFolder.c_str()));
        }
        if (c.currentName)
        {
            ASSERT_NE(m->GetCurrent(), nullptr);
            EXPECT_EQ(m->GetCurrent()->GetName(), c.currentName);
            // The player's progress still goes to the player's own folder.
            g_profileScore.SetValue(50);
            ASSERT_EQ(m->SaveProfile(), 0);
            EXPECT_NE(ReadWholeFile(m->GetCurrentFolder() + "profile.txt")
                          .find("profile.name = " + std::string(c.currentName)),
                      std::string::npos);
        }
        else
        {
            EXPECT_EQ(m->GetCurrent(), nullptr);
            g_profileScore.SetValue(50);
            EXPECT_EQ(m->SaveProfile(), 0) << "nothing to save";
            EXPECT_FALSE(FileExists(deletedFolder.c_str())) << "the deleted player is not written back";
            // The next selection, even of the same index, loads that profile.
            m->SelectProfile(g_gameCurrentProfile.GetValue(), nullptr, true);
            ASSERT_NE(m->GetCurrent(), nullptr);
            EXPECT_EQ(g_profileName.GetValue(), m->GetCurrent()->GetName());
            EXPECT_NE(g_profileScore.GetValue(), 50);
        }
    }
}

TEST_F(ProfileTest, DeletingTheOnlyProfileLeavesNone)
{
    MakeProfile("profile_0", "profile.name = Ada\n");
    ZProfileManager* m = Make();
    m->DeleteProfile(0);
    EXPECT_EQ(m->GetProfileCount(), 0);
    EXPECT_EQ(m->GetCurrentIndex(), -1);
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 0);
    m->SelectProfile(0, nullptr, true);
    EXPECT_EQ(m->GetCurrent(), nullptr);
}

TEST_F(ProfileTest, SubProfilesHaveTheirOwnSettingsAndTheTopProfilesName)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    MakeProfile("profile_0/untimed", "profile.score = 99\n");
    ZProfileManager* m = Make();
    m->AddSubProfileName("untimed");
    m->ScanProfiles(true);

    m->SelectProfile(0, "untimed", true);
    EXPECT_EQ(m->GetCurrentFolder(), Profiles() + "profile_0/untimed/");
    EXPECT_EQ(g_profileScore.GetValue(), 99);
    EXPECT_EQ(g_profileName.GetValue(), "Ada");

    m->SelectProfile(0, nullptr, true);
    EXPECT_EQ(g_profileScore.GetValue(), 10);

    ASSERT_TRUE(m->NewProfile("Bo"));
    m->SelectProfile(1, "untimed", true);
    EXPECT_EQ(g_profileName.GetValue(), "Bo");
    g_profileScore.SetValue(5);
    ASSERT_EQ(m->SaveProfile(), 0);
    EXPECT_TRUE(FileExists((Profiles() + "profile_1/untimed/profile.txt").c_str()));
}

// ---------------------------------------------------------------------------------------------
// The player's files

TEST_F(ProfileTest, AFailedOrInterruptedSaveKeepsThePreviousProfileFile)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    ZProfileManager* m = Make();
    const std::string path = Profiles() + "profile_0/profile.txt";
    const std::string before = ReadWholeFile(path);
    g_profileScore.SetValue(123456);
    g_profileName.SetValue(std::string(4000, 'a'));

    int status = 0;
    playerdata::WithFileSizeLimit(256, [&] { status = m->SaveProfile(); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadWholeFile(path), before);

    EXPECT_TRUE(playerdata::KilledMidway(256, [&] { m->SaveProfile(); }));
    EXPECT_EQ(ReadWholeFile(path), before);
    // A killed writer may leave its temporary file; it never replaces the profile, and the next
    // good save goes through.
    ASSERT_EQ(m->SaveProfile(), 0);
    EXPECT_NE(ReadWholeFile(path).find("profile.score = 123456"), std::string::npos);
}

TEST_F(ProfileTest, ANewProfileThatCannotBeWrittenIsNotKept)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    ZProfileManager* m = Make();
    bool created = true;
    playerdata::WithFileSizeLimit(8, [&] { created = m->NewProfile(std::string(100, 'b').c_str()); });
    EXPECT_FALSE(created);
    EXPECT_EQ(m->GetProfileCount(), 1);
    EXPECT_EQ(m->GetCurrentIndex(), 0);
    EXPECT_EQ(g_gameCurrentProfile.GetValue(), 0);
    EXPECT_EQ(g_profileName.GetValue(), "Ada");
    EXPECT_EQ(g_profileScore.GetValue(), 10);
    EXPECT_FALSE(FileExists((Profiles() + "profile_1").c_str()));
}

TEST_F(ProfileTest, ProfileFilesAreReadAndWrittenInTheCurrentFolder)
{
    {
        ZProfileFile none("levels.xml", FILE_WRITE);
        EXPECT_FALSE(none.IsOpen()) << "no profile manager, no folder";
    }
    MakeProfile("profile_0", "profile.name = Ada\n");
    ZProfileManager* m = Make();
    const std::string path = Profiles() + "profile_0/levels.xml";
    {
        ZProfileFile unread("levels.xml", FILE_WRITE);
        EXPECT_FALSE(unread.IsOpen()) << "a file this run has not read is not written";
    }
    m->NoteFileRead("levels.xml");
    {
        ZProfileFile out("levels.xml", FILE_WRITE);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(out.Write("<progress/>", 11));
        EXPECT_FALSE(FileExists(path.c_str())) << "nothing replaces the file before Close";
        ASSERT_EQ(out.Close(), 0);
    }
    EXPECT_EQ(ReadWholeFile(path), "<progress/>");
    {
        ZProfileFile in("levels.xml", FILE_READ);
        ASSERT_TRUE(in.IsOpen());
        char buffer[32] = {};
        EXPECT_EQ(in.Read(buffer, sizeof(buffer)), 11u);
        EXPECT_STREQ(buffer, "<progress/>");
    }
    {
        ZProfileFile dropped("levels.xml", FILE_WRITE);
        ASSERT_TRUE(dropped.Write("half", 4));
    }
    EXPECT_EQ(ReadWholeFile(path), "<progress/>") << "a stream destroyed unclosed changes nothing";

    const std::string big(100000, 'x');
    int status = 0;
    playerdata::WithFileSizeLimit(1024,
                                  [&]
                                  {
                                      ZProfileFile out("levels.xml", FILE_WRITE);
                                      out.Write(big.data(), big.size());
                                      status = out.Close();
                                  });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ReadWholeFile(path), "<progress/>");
    ZProfileFile missing("characters.xml", FILE_READ);
    EXPECT_FALSE(missing.IsOpen());
}

namespace
{
// Reads nothing but notes its file read whenever the profile is loaded, and writes it at the given
// size whenever the profile is saved, as the campaign and the crew do.
class FileWriter : public ZProfileListener
{
public:
    FileWriter(const char* name, size_t size) : m_name(name), m_size(size) {}
    int OnProfileLoaded() override
    {
        ZProfileManager::GetInstance()->NoteFileRead(m_name);
        return 0;
    }
    int OnProfileSaved() override
    {
        ZProfileFile file(m_name, FILE_WRITE);
        return file.Commit(std::string(m_size, fill)) == ZSafeFileStream::ECommit::Done ? 0 : 1;
    }
    char fill = 'a';

private:
    const char* m_name;
    size_t m_size;
};
} // namespace

TEST_F(ProfileTest, ASaveWritesEveryFileOfThePlayerOrNone)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    ZProfileManager* m = Make();
    FileWriter crew("characters.xml", 200), progress("levels.xml", 3000);
    m->AddListener(&crew);
    m->AddListener(&progress);
    m->LoadProfile();
    ASSERT_EQ(m->SaveProfile(), 0);
    const std::string folder = Profiles() + "profile_0/";
    auto files = [&]
    {
        return std::vector<std::string>{ReadWholeFile(folder + "profile.txt"),
                                        ReadWholeFile(folder + "characters.xml"),
                                        ReadWholeFile(folder + "levels.xml")};
    };
    const std::vector<std::string> before = files();
    ASSERT_EQ(before[2], std::string(3000, 'a'));
    EXPECT_TRUE(m->GetSaveFailure().empty());

    // Room for the small files but not for the progress: none of them changes, and the file that
    // could not be written is kept to be told.
    g_profileScore.SetValue(777);
    crew.fill = progress.fill = 'b';
    bool alongside = false;
    int status = 0;
    playerdata::WithFileSizeLimit(1000, [&] { status = m->SaveProfile([&] { alongside = true; }); });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(alongside);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(m->GetSaveFailure(), folder + "levels.xml");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 3u) << "no temporary file is left behind";

    // With room again, the next save writes them all, the profile file too.
    ASSERT_EQ(m->SaveProfile(), 0);
    const std::vector<std::string> after = files();
    EXPECT_NE(after[0].find("profile.score = 777"), std::string::npos) << after[0];
    EXPECT_EQ(after[1], std::string(200, 'b'));
    EXPECT_EQ(after[2], std::string(3000, 'b'));
    // The first failure stays the one told.
    EXPECT_EQ(m->GetSaveFailure(), folder + "levels.xml");

    // A run that writes no player's files does not run what goes alongside either.
    m->HoldWrites(true);
    alongside = false;
    EXPECT_EQ(m->SaveProfile([&] { alongside = true; }), 0);
    EXPECT_FALSE(alongside);
    m->HoldWrites(false);
    m->RemoveListener(&crew);
    m->RemoveListener(&progress);
}

TEST_F(ProfileTest, AFolderInTheProgressFilesPlaceStopsTheWholeSave)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\n");
    ZProfileManager* m = Make();
    FileWriter crew("characters.xml", 200), progress("levels.xml", 300);
    m->AddListener(&crew);
    m->AddListener(&progress);
    m->LoadProfile();
    ASSERT_EQ(m->SaveProfile(), 0);
    const std::string folder = Profiles() + "profile_0/";
    const std::string profileBefore = ReadWholeFile(folder + "profile.txt");
    const std::string crewBefore = ReadWholeFile(folder + "characters.xml");
    // Every temporary can be written, but no rename can put a file over a folder: the profile
    // and the crew, deferred before it, stay as they were rather than moving on without it.
    std::filesystem::remove(folder + "levels.xml");
    ASSERT_TRUE(CreateDirectoryTree((folder + "levels.xml/inside").c_str()));
    g_profileScore.SetValue(777);
    crew.fill = 'b';
    EXPECT_EQ(m->SaveProfile(), 1);
    EXPECT_EQ(ReadWholeFile(folder + "profile.txt"), profileBefore);
    EXPECT_EQ(ReadWholeFile(folder + "characters.xml"), crewBefore);
    EXPECT_EQ(m->GetSaveFailure(), folder + "levels.xml");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries += entry.path().filename().string().find(".xml") != std::string::npos ||
                   entry.path().filename() == "profile.txt";
    EXPECT_EQ(entries, 3u) << "no temporary file is left behind";
    m->RemoveListener(&crew);
    m->RemoveListener(&progress);
}

// A save before every file of the player's was read (a game closed as it starts: the screens that
// read the progress, or that make some of the profile's settings, do not exist yet) writes none of
// them, so no default is written over what the player has; once the player is loaded with them
// all, the save writes every file again, the late setting's value the file's.
TEST_F(ProfileTest, NothingIsSavedBeforeEveryFileOfThePlayerWasRead)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 10\nprofile.latecount = 3\n");
    ZProfileManager* m = Make();
    const std::string folder = Profiles() + "profile_0/";
    WriteWholeFile(folder + "levels.xml", "<progress/>");
    const std::string profileBefore = ReadWholeFile(folder + "profile.txt");
    FileWriter progress("levels.xml", 300);
    m->AddListener(&progress);
    g_profileScore.SetValue(20);
    EXPECT_EQ(m->SaveProfile(), 0);
    EXPECT_EQ(ReadWholeFile(folder + "levels.xml"), "<progress/>");
    EXPECT_EQ(ReadWholeFile(folder + "profile.txt"), profileBefore);
    EXPECT_TRUE(m->GetSaveFailure().empty()) << "held back, not failed";

    // A setting of the profile made after the file was read holds its default, not the file's 3.
    m->LoadProfile();
    auto late = std::make_unique<ZPropertyInt>(
        "profile.latecount", "", "", ZProperty::kSaved | ZProperty::kAlwaysWrite, m->GetGroupId(), 0, 100, 0);
    EXPECT_EQ(m->SaveProfile(), 0);
    EXPECT_EQ(ReadWholeFile(folder + "levels.xml"), "<progress/>");
    EXPECT_EQ(ReadWholeFile(folder + "profile.txt"), profileBefore);

    m->LoadProfile();
    EXPECT_EQ(late->GetValue(), 3);
    g_profileScore.SetValue(30);
    EXPECT_EQ(m->SaveProfile(), 0);
    EXPECT_EQ(ReadWholeFile(folder + "levels.xml"), std::string(300, 'a'));
    const std::string written = ReadWholeFile(folder + "profile.txt");
    EXPECT_NE(written.find("profile.score = 30\n"), std::string::npos) << written;
    EXPECT_NE(written.find("profile.latecount = 3\n"), std::string::npos) << written;
    m->RemoveListener(&progress);
}

TEST_F(ProfileTest, AProfileFileThatFailsToReadJustNowIsNeitherMovedNorWrittenOver)
{
    MakeProfile("profile_0", "profile.name = Ada\nprofile.score = 4321\n");
    MakeProfile("profile_1", "profile.name = Bo\n");
    ZProfileManager* m = Make();
    m->SelectProfile(1, nullptr, true);
    const std::string path = Profiles() + "profile_0/profile.txt";
    const std::string before = ReadWholeFile(path);
    ASSERT_NE(before.find("profile.score = 4321"), std::string::npos) << before;
    // Out of file handles as the player's profile is read: the open fails, not the file.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit none = saved;
    none.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    m->SelectProfile(0, nullptr, true);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(m->GetCurrentIndex(), 0);
    EXPECT_FALSE(FileExists((path + ".damaged").c_str()));
    // Its saves fail and are told, and the file keeps every setting it had.
    EXPECT_EQ(m->SaveProfile(), 1);
    EXPECT_FALSE(m->GetSaveFailure().empty());
    EXPECT_EQ(ReadWholeFile(path), before);
    // Read again later, it is the player's as before, and saves again.
    m->SelectProfile(1, nullptr, true);
    m->SelectProfile(0, nullptr, true);
    EXPECT_EQ(g_profileScore.GetValue(), 4321);
    EXPECT_EQ(m->SaveProfile(), 0);
}

TEST_F(ProfileTest, AProfileFileThatCannotBeReadIsKeptAsideAndWrittenAgain)
{
    // A folder where the file should be: it cannot be read, and no save could replace it.
    MakeProfile("profile_0", "");
    ASSERT_TRUE(CreateDirectoryTree((Profiles() + "profile_0/profile.txt/inside").c_str()));
    ZProfileManager* m = Make();
    EXPECT_TRUE(std::filesystem::is_directory(Profiles() + "profile_0/profile.txt.damaged/inside"));
    // Its name went with it: the file is written once the player has typed a new one.
    EXPECT_FALSE(FileExists((Profiles() + "profile_0/profile.txt").c_str()));
    ASSERT_TRUE(m->RenameProfile(0, "Ada"));
    EXPECT_TRUE(std::filesystem::is_regular_file(Profiles() + "profile_0/profile.txt"));
    g_profileScore.SetValue(55);
    EXPECT_EQ(m->SaveProfile(), 0);
    EXPECT_TRUE(m->GetSaveFailure().empty());
    EXPECT_NE(ReadWholeFile(Profiles() + "profile_0/profile.txt").find("profile.score = 55"),
              std::string::npos);

    // While writes are held nothing of the player's folder is moved.
    ASSERT_TRUE(CreateDirectoryTree((Profiles() + "profile_1/profile.txt/inside").c_str()));
    m->ScanProfiles(false);
    m->HoldWrites(true);
    m->SelectProfile(1, nullptr, true);
    ASSERT_EQ(m->GetCurrentIndex(), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Profiles() + "profile_1/profile.txt"));
    EXPECT_FALSE(FileExists((Profiles() + "profile_1/profile.txt.damaged").c_str()));
}
