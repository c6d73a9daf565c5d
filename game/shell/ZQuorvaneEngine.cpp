// Quorvane's engine subclass and its factory's names.
#include "game/shell/ZQuorvaneEngine.h"

#include <cstdio>

#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZStatsLog.h"
#include "engine/fs/ZFile.h"
#include "engine/fs/ZFileNotices.h"
#include "engine/fs/ZZipArchive.h"
#include "engine/resource/ZResourceManager.h"
#include "game/shell/ZGameFilesCheck.h"
#include "game/shell/ZQuorvane.h"

template <> const char* ZEngineFactoryTempl<ZQuorvaneEngine>::displayName = "Quorvane";
template <> const char* ZEngineFactoryTempl<ZQuorvaneEngine>::keyName = "quorvane";

ZQuorvaneEngine::ZQuorvaneEngine()
{
    m_logicalWidth = float(g_renderWidth.GetValue());
    m_logicalHeight = float(g_renderHeight.GetValue());
}

ZQuorvaneEngine::~ZQuorvaneEngine()
{
    if (ZResourceManager* resources = ZResourceManager::PeekInstance())
        resources->StopLoader();
    delete m_quorvane;
    m_quorvane = nullptr;
    m_game = nullptr;
    ZStatsLog::DestroyInstance();
}

int ZQuorvaneEngine::PreInitCheck()
{
    std::string damaged;
    // An archive that is there but cannot be read (cut short, its end record lying, a folder in its
    // place) is damaged whatever else is readable; a missing one may be a game run from its folders,
    // and the notice's files tell.
    bool archived = false;
    if (m_resourceArchive)
    {
        const std::string path = m_resourceArchive->GetFilePath();
        if (!path.empty() && FileExists(path.c_str()))
        {
            archived = true;
            if (m_resourceArchive->Open() == 0)
                m_resourceArchive->Close();
            else
                damaged = path;
        }
    }
    if (damaged.empty())
        damaged = ZGameFilesCheck::FirstMissingForNotice(archived);
    if (damaged.empty())
        return 0;
    std::fprintf(stderr, "Damaged files: %s cannot be read; the system's message box tells the player\n",
                 damaged.c_str());
    std::fflush(stderr);
    ZGameFilesCheck::TellBySystem(m_displayName);
    return 1;
}

int ZQuorvaneEngine::CreateGame()
{
    // The game is laid out for 800 x 600 whatever the configuration asked; the display scales it.
    g_renderWidth.SetValue(800);
    g_renderHeight.SetValue(600);
    if (!m_quorvane)
        m_quorvane = new ZQuorvane();
    m_game = m_quorvane;
    return 0;
}

int ZQuorvaneEngine::StartServices()
{
    ZStatsLog* log = ZStatsLog::PeekInstance();
    if (!log)
        log = new ZStatsLog();
    log->WriteSessionStart();
    if (m_quorvane)
        m_quorvane->Start();
    return 0;
}

void ZQuorvaneEngine::SaveOnClose()
{
    // However the main loop ended, what can be saved is saved before anything is stopped.
    if (m_quorvane)
        m_quorvane->SaveOnExit();
}

void ZQuorvaneEngine::AskServicesToStop()
{
    ZGameEngine::AskServicesToStop();
    // The notices' own thread (the removal of answered records, a start's set-aside of journals):
    // the answers are on disk already, and the next start finishes what it leaves.
    ZFileNotices::AskToStop();
}

int ZQuorvaneEngine::StopServices()
{
    ZGameEngine::StopServices();
    // Waited for a moment at most, and only here: the step under way ends at the stop asked above,
    // and a thread that outlasts the moment is left to the process's exit, never waited for again.
    ZFileNotices::Stop();
    if (ZStatsLog* log = ZStatsLog::PeekInstance())
    {
        log->WriteSessionEnd();
        ZStatsLog::DestroyInstance();
    }
    return 0;
}
