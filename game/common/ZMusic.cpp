// Letting the track that was playing go on under a screen without music of its own.
#include "game/common/ZMusic.h"

#include "engine/audio/IAudio.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZPlayList.h"
#include "game/common/IGameShell.h"

void ContinueMusic(float seconds)
{
    IAudio* audio = g_audio;
    if (!audio)
        return;
    // A fade that starts again from silence would dip music that plays at full.
    const auto* base = dynamic_cast<const ZAudioBase*>(audio);
    const bool fadingOut = base && base->GetFadeOutRemaining() >= 0.0f;
    if (audio->IsMusicOn() && !fadingOut)
        return;
    // Resuming also clears a pause a screen before asked for; starting needs the list's tracks.
    audio->PauseMusic(false);
    audio->FadeInMusic(seconds);
}

void ContinueMusicOr(const char* fallback, float seconds)
{
    IAudio* audio = g_audio;
    if (!audio)
        return;
    const ZPlayListData* playing = audio->GetPlayList();
    if (playing && !playing->IsEmpty())
    {
        ContinueMusic(seconds);
        return;
    }
    if (IGameShell* shell = GetGameShell())
        shell->PlayPlayList(shell->FindPlayList(fallback));
}
