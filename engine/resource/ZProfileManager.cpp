// Player profiles: the folder scan, new, renamed, selected and deleted profiles, and the reading and
// writing of each player's "profile.txt" (one that cannot be taken is kept aside and told).
// Sections:
//   SProfileInfo
//   ZProfileManager
//   ZProfileFile
#include "engine/resource/ZProfileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/ZNameId.h"
#include "engine/core/ZPropertyManager.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZStream.h"
#include "engine/fs/ZUserDataFolder.h"

namespace
{
constexpr uint32_t kProfileGroup = ZNameId("profile").Value();
constexpr uint32_t kSavedAlways = ZProperty::kSaved | ZProperty::kAlwaysWrite;
// What the player is told when a profile's file is set aside. The name lives in the top profile's
// file alone (the folder is only numbered), so that notice says the name starts afresh too; a
// sub-profile keeps its top profile's name.
constexpr const char* kProfileAsideNotice = "notice.aside.profile";
constexpr const char* kSubProfileAsideNotice = "notice.aside.subprofile";
constexpr const char* kFailedCheckReason = "is cut short or altered (it fails its check)";
} // namespace

ZPropertyInt g_gameCurrentProfile("game.currentprofile", "Index of current profile", "", kSavedAlways,
                                  ZProperty::kNoGroup, 0, 1000, 0);
ZPropertyInt g_profileScore("profile.score", "", "", ZProperty::kSaved, kProfileGroup, 0, 1000000000, 0);
ZPropertyText g_profileName("profile.name", "Profile Name", "The name of the profile", kSavedAlways,
                            kProfileGroup, std::string());

namespace
{
// The number after the last '_' of a folder name (the whole name when it has no '_').
int FolderNumber(const std::string& name)
{
    const size_t underscore = name.rfind('_');
    return std::atoi(underscore == std::string::npos ? name.c_str() : name.c_str() + underscore + 1);
}

void SetCurrentProfileSetting(int value)
{
    g_gameCurrentProfile.SetValue(value);
}

// A settings file is text: a NUL byte in it (a file of zeros, as a crash or a full disk leaves)
// means it was damaged, even though the text before the first one reads.
bool HoldsNulByte(const std::string& path)
{
    ZFile file(path, FILE_READ);
    if (file.Open() != 0)
        return false;
    const int64_t size = file.GetSize();
    bool found = false;
    if (size > 0 && size <= ZPropertyFile::kMaxFileSize)
    {
        std::string bytes(size_t(size), '\0');
        bytes.resize(file.Read(bytes.data(), bytes.size()));
        found = bytes.find('\0') != std::string::npos;
    }
    file.Close();
    return found;
}

// Keeps a profile file that cannot be taken beside it, where no save reaches it, and tells the log
// why and the player through `notice`. The name it was kept as, "" when it could not be moved.
std::string SetFileAside(const std::string& path, const char* why, const char* notice)
{
    const std::string aside = KeepFileAside(path, notice);
    std::fprintf(stderr, "Profile: \"%s\" %s; it is kept as \"%s\"\n", path.c_str(), why,
                 aside.empty() ? "(it could not be moved)" : aside.c_str());
    ZFileNotices::FileSetAside(notice, aside);
    return aside;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// SProfileInfo

SProfileInfo::SProfileInfo(const std::string& folderPath, SProfileInfo* owner)
    : folder(folderPath), savedGamePath(folderPath + "savegame.sav"), parent(owner)
{
    propertyFile.SetPath((folder + "profile.txt").c_str());
    propertyFile.SetGroup(kProfileGroup);
    propertyFile.SetChecked(true);
}

SProfileInfo* SProfileInfo::GetTop()
{
    SProfileInfo* top = this;
    while (top->parent)
        top = top->parent;
    return top;
}

const std::string& SProfileInfo::GetName() const
{
    const SProfileInfo* top = this;
    while (top->parent)
        top = top->parent;
    return top->name;
}

void SProfileInfo::SetName(const std::string& newName)
{
    for (SProfileInfo* p = this; p; p = p->parent)
        p->name = newName;
}

SProfileInfo* SProfileInfo::FindSubProfile(const std::string& subName) const
{
    const auto it = subProfiles.find(subName);
    return it == subProfiles.end() ? nullptr : it->second.get();
}

SProfileInfo* SProfileInfo::AddSubProfile(const std::string& subName)
{
    auto& slot = subProfiles[subName];
    if (!slot)
        slot = std::make_unique<SProfileInfo>(folder + subName + "/", this);
    return slot.get();
}

// ---------------------------------------------------------------------------------------------
// ZProfileManager

ZProfileManager::ZProfileManager() : m_groupId(kProfileGroup)
{
    // A save cut off by a crash (its files and the high scores beside the profiles) is finished or
    // undone before any of them is read.
    std::string userData;
    if (GetUserDataFolder(userData, nullptr, "") == 0)
        RecoverSaveBatches(userData, 3, true);
    GetUserDataFolder(m_profilesFolder, nullptr, "profiles/");
    ScanProfiles(true);
}

ZProfileManager::ZProfileManager(const char* profilesFolder)
    : m_profilesFolder(profilesFolder ? profilesFolder : ""), m_groupId(kProfileGroup)
{
    if (!m_profilesFolder.empty() && m_profilesFolder.back() != '/')
        m_profilesFolder += '/';
    RecoverSaveBatches(m_profilesFolder);
    ScanProfiles(true);
}

ZProfileManager::~ZProfileManager() = default;

std::unique_ptr<SProfileInfo> ZProfileManager::MakeRecord(const std::string& folder)
{
    auto record = std::make_unique<SProfileInfo>(folder, nullptr);
    if (record->propertyFile.Load(nullptr, false) == 0)
    {
        const SPropertyEntry* entry = record->propertyFile.FindEntry("profile.name");
        if (entry)
            record->name = entry->value;
        record->named = entry != nullptr;
    }
    for (const std::string& subName : m_subProfileNames)
    {
        SProfileInfo* sub = record->AddSubProfile(subName);
        sub->propertyFile.Load(nullptr, false);
    }
    return record;
}

SProfileInfo* ZProfileManager::GetProfile(int index) const
{
    if (index < 0 || index >= int(m_profiles.size()))
        return nullptr;
    return m_profiles[size_t(index)].get();
}

SProfileInfo* ZProfileManager::CurrentFor(int index) const
{
    SProfileInfo* profile = GetProfile(index);
    if (profile && !m_currentSubProfile.empty())
    {
        if (SProfileInfo* sub = profile->FindSubProfile(m_currentSubProfile))
            return sub;
    }
    return profile;
}

std::string ZProfileManager::GetCurrentFolder() const
{
    return m_current ? m_current->folder : std::string();
}

namespace
{
// A player is a folder that holds a file of theirs, or their profile file's name in any shape (a
// folder in its place is set aside when it is loaded). A folder that holds nothing but empty
// folders (a new player's first save cut off before its journal was in place: the restart removes
// its temporaries) is no one's, and its number may be given again; anything else by that name
// keeps the number taken.
bool IsTakenFolder(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (!fs::exists(status))
        return false;
    if (!fs::is_directory(status) || fs::exists(fs::symlink_status(folder + "/profile.txt", error)))
        return true;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!it->is_directory(error))
            return true;
    // A folder that cannot be read to its end may hold anything.
    return bool(error);
}

// Makes `folder` and the folders missing above it, each one's name made durable in the folder
// above (synced after it was made): a file synced later into a folder whose own name was never
// synced may vanish with it in a power cut. Folders already there cost nothing.
bool CreateFoldersDurably(const std::string& folder)
{
    std::vector<std::string> missing;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat info;
    while (!path.empty() && stat(path.c_str(), &info) != 0)
    {
        missing.push_back(path);
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    {
        if (mkdir(it->c_str(), 0777) != 0 && errno != EEXIST)
            break;
        const size_t slash = it->rfind('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : it->substr(0, slash);
        const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            fsync(fd);
            close(fd);
        }
    }
    return CreateDirectoryTree(folder.c_str());
}
} // namespace

void ZProfileManager::ScanProfiles(bool load)
{
    m_profiles.clear();
    m_current = nullptr;

    std::vector<std::string> names;
    if (!m_profilesFolder.empty())
    {
        std::vector<ZFileSystemEntry*> entries;
        ZDir(m_profilesFolder).GetFolders(entries);
        for (ZFileSystemEntry* entry : entries)
        {
            std::string name;
            SplitPathAtLastSlash(entry->GetPath(), name);
            if (!name.empty() && IsTakenFolder(m_profilesFolder + name))
                names.push_back(name);
            delete entry;
        }
    }
    // Stable, so that equal numbers keep one order from run to run.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b)
                     { return FolderNumber(a) < FolderNumber(b); });
    for (const std::string& name : names)
        m_profiles.push_back(MakeRecord(m_profilesFolder + name + "/"));

    if (m_profiles.empty())
    {
        g_gameCurrentProfile.Reset(true);
        m_currentIndex = -1;
        return;
    }
    if (g_gameCurrentProfile.GetValue() >= int(m_profiles.size()))
        g_gameCurrentProfile.Reset(true);
    m_currentIndex = g_gameCurrentProfile.GetValue();
    m_current = CurrentFor(m_currentIndex);
    if (load)
    {
        LoadProfile();
        // A folder without its file gets one now that its settings are known to be its own.
        SaveProfile();
    }
}

void ZProfileManager::ListProfileNames(std::vector<std::string>& out) const
{
    for (const auto& profile : m_profiles)
        out.push_back(profile->GetName());
}

bool ZProfileManager::NameExists(const char* name) const
{
    const std::string wanted = name ? name : "";
    for (const auto& profile : m_profiles)
        if (profile->GetName() == wanted)
            return true;
    return false;
}

namespace
{
// The profile file keeps a name without its outer blanks: a name taken with them would read back
// as another profile's name. Names are compared and stored as they read back.
std::string TrimmedName(const char* name)
{
    std::string out = name ? name : "";
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!out.empty() && blank(out.back()))
        out.pop_back();
    size_t first = 0;
    while (first < out.size() && blank(out[first]))
        ++first;
    return out.substr(first);
}
} // namespace

bool ZProfileManager::IsUsableName(const char* name)
{
    return name && ZPropertyFile::IsStorableValue(name);
}

int ZProfileManager::NextFreeFolderNumber() const
{
    int number = int(m_profiles.size());
    while (IsTakenFolder(m_profilesFolder + "profile_" + std::to_string(number)))
        ++number;
    return number;
}

bool ZProfileManager::NewProfile(const char* untrimmed)
{
    if (!untrimmed)
        return false;
    const std::string trimmed = TrimmedName(untrimmed);
    const char* name = trimmed.c_str();
    if (trimmed.empty() || !IsUsableName(name) || NameExists(name) || m_profilesFolder.empty())
        return false;
    // The player who was current keeps what they have done so far.
    SaveProfile();
    SProfileInfo* const previous = m_current;
    const int previousIndex = m_currentIndex;

    const std::string folder = m_profilesFolder + "profile_" + std::to_string(NextFreeFolderNumber()) + "/";
    auto record = std::make_unique<SProfileInfo>(folder, nullptr);
    record->SetName(name);
    record->named = true;
    record->propertyFile.SetProfileName(name);
    for (const std::string& subName : m_subProfileNames)
        record->AddSubProfile(subName);
    m_profiles.push_back(std::move(record));

    const int index = int(m_profiles.size()) - 1;
    m_current = CurrentFor(index);
    SetCurrentProfileSetting(index);
    m_currentIndex = g_gameCurrentProfile.GetValue();
    g_profileName.SetValue(name);

    LoadProfile();
    if (SaveProfile() == 0)
        return true;

    // The profile could not be written: as if it had never been asked for.
    m_profiles.pop_back();
    DeleteDirectoryTree(folder.c_str());
    m_current = previous;
    m_currentIndex = previousIndex;
    if (previousIndex >= 0)
        SetCurrentProfileSetting(previousIndex);
    else
        g_gameCurrentProfile.Reset(true);
    LoadProfile();
    return false;
}

bool ZProfileManager::RenameProfile(int index, const char* untrimmed)
{
    if (!untrimmed)
        return false;
    const std::string trimmed = TrimmedName(untrimmed);
    const char* name = trimmed.c_str();
    SProfileInfo* profile = GetProfile(index);
    if (!profile || trimmed.empty() || !IsUsableName(name) || NameExists(name))
        return false;
    const std::string oldName = profile->name;
    const bool wasNamed = profile->named;
    if (m_current && m_current->GetTop() == profile)
    {
        g_profileName.SetValue(name);
        profile->named = true;
        if (SaveProfile() == 0)
            return true;
        g_profileName.SetValue(oldName);
        profile->SetName(oldName);
        profile->named = wasNamed;
        return false;
    }

    if (m_writesHeld)
        return false;
    m_loading = 1;
    ZPropertyFile& file = profile->propertyFile;
    const std::string path = profile->folder + "profile.txt";
    const int read = file.Load(nullptr, false);
    if (read == ZPropertyFile::kFailedCheck)
    {
        // The new name alone goes into a fresh file; what the damaged one held stays beside it.
        SetFileAside(path, kFailedCheckReason, kProfileAsideNotice);
        file.SetText(std::string());
        file.Parse();
    }
    // A file there that could not be read (or moved) may hold all of that player's settings.
    if (read != 0 && FileExists(path.c_str()))
    {
        m_loading = 0;
        return false;
    }
    profile->SetName(name);
    file.SetProfileName(name);
    CreateDirectoryTree(profile->folder.c_str());
    const int status = file.Save(nullptr, false);
    m_loading = 0;
    if (status == 0)
    {
        profile->named = true;
        return true;
    }
    profile->SetName(oldName);
    file.SetProfileName(oldName.c_str());
    return false;
}

void ZProfileManager::SelectProfile(int index, const char* subProfile, bool load)
{
    if (index < 0 || index >= int(m_profiles.size()))
        return;
    const std::string sub = subProfile ? subProfile : "";
    if (index == m_currentIndex && m_current && sub == m_currentSubProfile)
        return;
    SaveProfile();
    m_currentSubProfile = sub;
    m_currentIndex = index;
    m_current = CurrentFor(index);
    if (load)
        LoadProfile();
    SetCurrentProfileSetting(index);
}

void ZProfileManager::ForgetProfiles()
{
    m_current = nullptr;
    m_currentIndex = -1;
    m_profiles.clear();
    for (const auto& [key, setting] : ZPropertyManager::GetInstance()->CollectGroup(m_groupId))
        setting->Reset(true);
}

void ZProfileManager::DeleteProfile(int index)
{
    SProfileInfo* profile = GetProfile(index);
    if (!profile || m_writesHeld)
        return;
    const bool wasCurrent = m_current && m_current->GetTop() == profile;
    DeleteDirectoryTree(profile->folder.c_str());
    m_profiles.erase(m_profiles.begin() + index);

    const int count = int(m_profiles.size());
    if (wasCurrent)
    {
        m_current = nullptr;
        m_currentIndex = -1;
        SetCurrentProfileSetting(count == 0 ? 0 : std::min(index, count - 1));
        return;
    }
    if (m_currentIndex > index)
        --m_currentIndex;
    const int setting = g_gameCurrentProfile.GetValue();
    if (setting > index || setting >= count)
        SetCurrentProfileSetting(std::max(0, std::min(setting - (setting > index ? 1 : 0), count - 1)));
}

void ZProfileManager::LoadProfile()
{
    m_loading = 1;
    // Memory is given this player's files now: what was read for anyone before is no longer in it.
    m_filesRead.clear();
    m_keysUnknownAtLoad.clear();
    for (const auto& [key, setting] : ZPropertyManager::GetInstance()->CollectGroup(m_groupId))
        setting->Reset(true);
    if (m_current)
    {
        Deliver([](ZProfileListener* l) { l->OnProfileLoading(); });
        SProfileInfo* current = m_current;
        const std::string path = current->folder + "profile.txt";
        current->unreadable = false;
        const int read = current->propertyFile.Load(nullptr, true);
        const bool readFailed = read != 0;
        const bool failedCheck = read == ZPropertyFile::kFailedCheck;
        const bool holdsNul = !readFailed && HoldsNulByte(path);
        if ((readFailed || holdsNul) && FileExists(path.c_str()) && !m_writesHeld)
        {
            struct stat info;
            const bool there = stat(path.c_str(), &info) == 0;
            if (there && (!S_ISREG(info.st_mode) || int64_t(info.st_size) > ZPropertyFile::kMaxFileSize ||
                          !readFailed || failedCheck))
            {
                // The next save would write the fresh start over it: what it held stays beside it
                // for the player.
                const std::string aside =
                    SetFileAside(path, failedCheck ? kFailedCheckReason : "cannot be read",
                                 current->parent ? kSubProfileAsideNotice : kProfileAsideNotice);
                // Nothing of a file set aside is taken (text before its NUL bytes may be cut or
                // garbled too): the player starts afresh, as the notice says.
                for (const auto& [key, setting] : ZPropertyManager::GetInstance()->CollectGroup(m_groupId))
                    setting->Reset(true);
                current->propertyFile.SetText(std::string());
                current->propertyFile.Parse();
                // A file that could not be moved is never written over either.
                current->unreadable = aside.empty();
            }
            else
            {
                // A file that failed to read just now (out of handles, a disk error) may hold all of
                // the player's settings: it is never written over with the defaults this run holds.
                current->unreadable = true;
                std::fprintf(stderr, "Profile: \"%s\" could not be read now; it is left as it is\n",
                             path.c_str());
            }
        }
        SProfileInfo* top = current->GetTop();
        if (top == current)
        {
            const SPropertyEntry* entry = current->propertyFile.FindEntry("profile.name");
            current->name = entry ? entry->value : "No name";
            // A file not read leaves the entries as they were: a name given before (a new player's)
            // stays given, a name only saved over a missing one ("No name") does not count.
            current->named = entry != nullptr && (!readFailed || current->named);
        }
        g_profileName.SetValue(top->name);
        // Taken when read whole or when no file is there (none was, or it was moved aside); a file
        // still there that could not be read stays as it is.
        const bool taken = !FileExists(path.c_str()) || (!readFailed && !holdsNul);
        NoteFileRead("profile.txt", taken);
        Deliver([](ZProfileListener* l) { l->OnProfileLoaded(); });
        // The settings the listeners make as they read (the campaign's story flags) are theirs to
        // fill; one made after this load never got the file's value.
        const ZPropertyManager* settings = ZPropertyManager::GetInstance();
        for (const SPropertyEntry& entry : current->propertyFile.GetEntries())
            if (!entry.key.empty() && !settings->Find(entry.key))
                m_keysUnknownAtLoad.push_back(entry.key);
    }
    m_loading = 0;
}

int ZProfileManager::SaveProfile(const std::function<void()>& alongside)
{
    if (m_writesHeld || (!m_current && !alongside))
        return 0;
    ZSaveBatch batch;
    m_heldBack.clear();
    SProfileInfo* current = m_current;
    if (current)
    {
        Deliver([](ZProfileListener* l) { l->OnProfileSaving(); });
        current->SetName(g_profileName.GetValue());
        current->propertyFile.SetProfileName(g_profileName.GetValue().c_str());
        if (!CreateFoldersDurably(current->folder) || current->unreadable)
            batch.NoteFailure(current->folder + "profile.txt");
        else if (MayWriteProfileFile(current) && current->propertyFile.Save(nullptr, true) != 0 &&
                 !batch.HasFailed())
            batch.NoteFailure(current->folder + "profile.txt");
        // The listeners write the player's other files into the same batch.
        Deliver([](ZProfileListener* l) { l->OnProfileSaved(); });
    }
    if (alongside)
        alongside();
    if (!m_heldBack.empty())
    {
        // Uncommitted, the batch drops what it holds: every file stays as it is on disk.
        std::fprintf(stderr, "Profile: %s; nothing of the player's is saved, the files stay as they are\n",
                     m_heldBack.c_str());
        m_heldBack.clear();
        if (current)
            current->propertyFile.MarkUnsaved();
        return 0;
    }
    const bool joined = ZSaveBatch::GetOpen() != &batch;
    const int status = batch.Commit();
    if (status == 0)
        return 0;
    // Nothing of this save stays: the profile file is written again next time.
    if (current)
        current->propertyFile.MarkUnsaved();
    if (!joined)
    {
        std::fprintf(stderr, "Profile: \"%s\" could not be written; %s\n", batch.GetFirstFailure().c_str(),
                     batch.IsPartial() ? "only the files before it were put in place"
                                       : "no file of this save was changed");
        if (m_saveFailure.empty())
            m_saveFailure = batch.GetFirstFailure();
    }
    return status;
}

void ZProfileManager::NoteFileRead(const char* name, bool readable)
{
    if (m_current && name && *name)
        m_filesRead[m_current->folder + name] = readable;
}

void ZProfileManager::HoldSaveBack(const std::string& path, const char* why)
{
    if (m_heldBack.empty())
        m_heldBack = "\"" + path + "\" " + why;
}

bool ZProfileManager::MayWrite(const char* name)
{
    if (!m_current || !name || !*name)
        return false;
    const std::string path = m_current->folder + name;
    const auto read = m_filesRead.find(path);
    if (read == m_filesRead.end())
    {
        HoldSaveBack(path, "has not been read in this run yet");
        return false;
    }
    if (!read->second)
    {
        // What the file holds is the player's and nowhere else: the save fails and is told.
        if (ZSaveBatch* batch = ZSaveBatch::GetOpen())
            batch->NoteFailure(path);
        return false;
    }
    return true;
}

bool ZProfileManager::MayWriteProfileFile(SProfileInfo* current)
{
    const std::string path = current->folder + "profile.txt";
    SProfileInfo* top = current->GetTop();
    if (!top->named && !FileExists((top->folder + "profile.txt").c_str()))
    {
        // Written now, the player would be greeted "No name" from the next start on.
        HoldSaveBack(path, "is for a player who has no name yet");
        return false;
    }
    const ZPropertyManager* settings = ZPropertyManager::GetInstance();
    for (const std::string& key : m_keysUnknownAtLoad)
        if (settings->Find(key))
        {
            // Made after the file was read, the setting holds its default, not the file's value.
            HoldSaveBack(path, ("was read before its setting \"" + key + "\" existed").c_str());
            return false;
        }
    return MayWrite("profile.txt");
}

void ZProfileManager::AddSubProfileName(const char* name)
{
    if (!name || !*name)
        return;
    if (std::find(m_subProfileNames.begin(), m_subProfileNames.end(), name) == m_subProfileNames.end())
        m_subProfileNames.push_back(name);
}

// ---------------------------------------------------------------------------------------------
// ZProfileFile

namespace
{
std::string ProfilePath(const char* name)
{
    ZProfileManager* manager = ZProfileManager::PeekInstance();
    if (!manager || !name || !*name || !manager->GetCurrent())
        return std::string();
    return manager->GetCurrentFolder() + name;
}
} // namespace

ZProfileFile::ZProfileFile(const char* name, uint32_t flags) : ZSafeFileStream(ProfilePath(name).c_str())
{
    m_flags = flags;
    Open();
}

int ZProfileFile::Open()
{
    if (m_flags & FILE_WRITABLE_MASK)
    {
        if (m_path.empty())
            return 1;
        // A file of the player's this run has not read is never written over (the manager notes
        // why, so the save holds back or fails as a whole).
        ZProfileManager* manager = ZProfileManager::PeekInstance();
        const std::string folder = manager ? manager->GetCurrentFolder() : std::string();
        if (folder.empty() || m_path.compare(0, folder.size(), folder) != 0 ||
            !manager->MayWrite(m_path.c_str() + folder.size()))
            return 1;
        const size_t slash = m_path.rfind('/');
        if (slash != std::string::npos)
            CreateDirectoryTree(m_path.substr(0, slash).c_str());
        return ZSafeFileStream::Open();
    }
    if (m_path.empty())
        return 1;
    return ZFile::Open();
}

int ZProfileFile::Close()
{
    if (m_flags & FILE_WRITABLE_MASK)
        return ZSafeFileStream::Close();
    return ZFile::Close();
}
