// The player's campaign progress, "levels.xml" in the current profile's folder: written whole
// through a temporary file that replaces the old one only when every write succeeded, and read
// all or nothing, so a file cut short or edited by hand never leaves half a campaign behind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZStream.h"
#include "engine/import/ZXMLSaveVisitor.h"
#include "game/dive/campaign/ZLevelControl.h"

int ZLevelControl::OnProfileLoaded()
{
    LoadProgress();
    return 0;
}

int ZLevelControl::OnProfileSaved()
{
    SaveProgress();
    return 0;
}

std::string ZLevelControl::WriteProgress() const
{
    ZTextStream stream;
    ZXMLSaveVisitor visitor(&stream);
    ZLevelControl* self = const_cast<ZLevelControl*>(this);
    visitor.BeginElement(nullptr, "levelcontrol");
    self->SaveAttributes(&visitor);
    visitor.CloseStartTag();
    self->SaveChildren(&visitor);
    visitor.EndElement(nullptr, "levelcontrol");
    return stream.text;
}

int ZLevelControl::SaveProgress()
{
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (!profiles || !profiles->GetCurrent())
        return 0;
    // Progress this run has not read from the player's file would be a fresh campaign written over
    // theirs (a game closed during its splash): the file stays as it is, and so does the whole save.
    if (!profiles->MayWrite(kProgressFile))
        return 0;
    if (!m_scriptLoaded)
        LoadScript();
    // Without a script there is no progress to write, and an empty file would wipe the player's.
    if (m_entries.empty())
    {
        std::fprintf(stderr, "Campaign: no script, so %s is left as it is\n", kProgressFile);
        return 1;
    }
    const std::string text = WriteProgress();
    // What is written must read back: a file the next start would refuse is not written at all.
    if (int64_t(text.size()) > kMaxProgressBytes)
    {
        std::fprintf(
            stderr,
            "Campaign: the progress would take %zu bytes, more than %s may hold; the old one is kept\n",
            text.size(), kProgressFile);
        // No stream is opened, so the batch of this save is told here: the player's other files
        // must not move on without the progress.
        if (ZSaveBatch* batch = ZSaveBatch::GetOpen())
            batch->NoteFailure(profiles->GetCurrentFolder() + kProgressFile);
        return 1;
    }
    ZProfileFile file(kProgressFile, FILE_WRITE);
    switch (file.Commit(text))
    {
    case ZSafeFileStream::ECommit::Done:
        return 0;
    case ZSafeFileStream::ECommit::NotOpen:
        std::fprintf(stderr, "Campaign: %s cannot be created in %s; progress not saved\n", kProgressFile,
                     profiles->GetCurrentFolder().c_str());
        break;
    case ZSafeFileStream::ECommit::WriteFailed:
        std::fprintf(stderr, "Campaign: writing %s failed; the old progress is kept\n", kProgressFile);
        break;
    case ZSafeFileStream::ECommit::NotPutInPlace:
        std::fprintf(stderr, "Campaign: %s could not be put in place; the old progress is kept\n",
                     kProgressFile);
        break;
    }
    return 1;
}

int ZLevelControl::LoadProgress()
{
    // A profile can load before the campaign state was first set up; progress read into an empty
    // script would be lost.
    if (!m_scriptLoaded)
        LoadScript();
    ResetEntries();
    int result = 0;
    ZProfileManager* profiles = ZProfileManager::PeekInstance();
    if (profiles && profiles->GetCurrent())
    {
        const std::string path = profiles->GetCurrentFolder() + kProgressFile;
        // Taken in when read, when there is none, or once moved aside; a file that is there but
        // cannot be opened is the player's progress all the same, and is never written over.
        bool taken = !FileExists(path.c_str());
        ZProfileFile file(kProgressFile, FILE_READ);
        if (file.IsOpen())
        {
            taken = true;
            const int64_t size = file.GetSize();
            if (size > kMaxProgressBytes)
            {
                std::fprintf(
                    stderr,
                    "Campaign: %s is %lld bytes, too large to be progress; the campaign starts over\n",
                    kProgressFile, static_cast<long long>(size));
                result = 1;
            }
            else if (size <= 0)
            {
                std::fprintf(stderr, "Campaign: %s is empty; the campaign starts over\n", kProgressFile);
            }
            else
            {
                std::string text(size_t(size), '\0');
                const size_t got = file.Read(text.data(), text.size());
                text.resize(got);
                result = ReadProgress(text);
            }
            file.Close();
        }
        else if (OtherThanAFileAt(path.c_str()))
        {
            std::fprintf(stderr, "Campaign: %s is no file; the campaign starts over\n", kProgressFile);
            result = 1;
        }
        if (result != 0)
        {
            // The next save would write the fresh start over it: what the file held is kept
            // beside it for the player.
            const std::string aside = KeepFileAside(path, "notice.aside.progress");
            std::fprintf(stderr, "Campaign: the refused %s is kept as \"%s\"\n", kProgressFile,
                         aside.empty() ? "(it could not be moved)" : aside.c_str());
            ZFileNotices::FileSetAside("notice.aside.progress", aside);
            taken = !aside.empty();
        }
        profiles->NoteFileRead(kProgressFile, taken);
    }
    ApplyCurrentSettings();
    return result;
}

int ZLevelControl::ReadProgress(const std::string& text)
{
    SImport session;
    const int result = Import(text, true, session);
    if (result != 0)
    {
        std::fprintf(stderr, "Campaign: %s is unreadable; the campaign starts over\n", kProgressFile);
        return 1;
    }

    // A position that is no number or lies outside the script cannot be told apart from a damaged
    // file: the whole file is refused, medals included, rather than taking part of it. Taking the
    // nearest position instead would hand out every unlock up to the end of the script.
    if (!session.sawRoot)
    {
        std::fprintf(stderr, "Campaign: %s holds no \"levelcontrol\" element; the campaign starts over\n",
                     kProgressFile);
        return 1;
    }
    if (session.badProgress)
    {
        std::fprintf(stderr, "Campaign: %s holds no number for \"progress\"; the campaign starts over\n",
                     kProgressFile);
        return 1;
    }
    if (session.hasProgress &&
        (session.progressValue < -1 || session.progressValue >= int32_t(m_entries.size())))
    {
        std::fprintf(
            stderr,
            "Campaign: progress %i in %s is outside the script (%zu entries); the campaign starts over\n",
            int(session.progressValue), kProgressFile, m_entries.size());
        return 1;
    }
    if (session.hasProgress)
        SetEntryIndex(session.progressValue);
    if (session.unknownLevels > 0)
        std::fprintf(stderr, "Campaign: %zu levels in %s are not in the script; ignored\n",
                     session.unknownLevels, kProgressFile);

    size_t mismatched = 0;
    std::unordered_set<const ZLevel*> restored;
    for (ZLevelControlEntry* saved : session.staged)
    {
        if (const ZLevel* savedLevel = ZEntityCast<ZLevel>(saved))
        {
            // Levels are found by name, so a script that gained entries keeps its medals.
            ZLevel* level = FindLevel(savedLevel->GetName());
            if (!level)
                continue;
            // A level named twice keeps the best of what was won on it.
            if (restored.insert(level).second)
            {
                level->medal = savedLevel->medal;
                level->score = savedLevel->score;
                level->key = savedLevel->key;
            }
            else
            {
                if (savedLevel->medal > level->medal)
                {
                    level->medal = savedLevel->medal;
                    level->key = savedLevel->key;
                }
                level->score = std::max(level->score, savedLevel->score);
            }
            continue;
        }
        if (saved->lci < 0 || saved->lci >= int32_t(m_entries.size()) ||
            m_entries[size_t(saved->lci)]->GetTypeRecord() != saved->GetTypeRecord())
        {
            ++mismatched;
            continue;
        }
        m_entries[size_t(saved->lci)]->CopyFrom(*saved);
    }
    if (mismatched > 0)
        std::fprintf(stderr, "Campaign: %zu entries of %s do not match the script; ignored\n", mismatched,
                     kProgressFile);
    if (!PlaceAgreesWithMedals())
    {
        const ZLevel* next = GetNextLevelInScript();
        std::fprintf(stderr,
                     "Campaign: %s disagrees with itself: its place is before dive %i, its medals lead to "
                     "dive %i; the chart and its card offer dive %i, and Dive! plays that one\n",
                     kProgressFile, int(next->number), GetFurthestLevelIndex() + 1,
                     GetFurthestLevelIndex() + 1);
    }
    return 0;
}
