// Letting the track that was playing go on under a screen without music of its own, and playing
// the music a screen names when it comes to the top.
#include "game/common/ZMusic.h"

#include "engine/audio/IAudio.h"
#include "engine/audio/ZAudioBase.h"
#include "engine/audio/ZPlayList.h"
#include "game/common/IGameShell.h"

namespace
{
bool FadingOut(const IAudio* audio)
{
    const auto* base = dynamic_cast<const ZAudioBase*>(audio);
    return base && base->GetFadeOutRemaining() >= 0.0f;
}
} // namespace

void ContinueMusic(float seconds)
{
    IAudio* audio = g_audio;
    if (!audio)
        return;
    // A fade that starts again from silence would dip music that plays at full.
    if (audio->IsMusicOn() && !FadingOut(audio))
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
    if (!audio->GetPlayListCopy().IsEmpty())
    {
        ContinueMusic(seconds);
        return;
    }
    if (IGameShell* shell = GetGameShell())
        shell->PlayPlayList(shell->FindPlayList(fallback));
}

bool IsSameMusic(const ZPlayListData& playing, const ZPlayListData& list)
{
    if (playing.IsEmpty() || list.IsEmpty())
        return false;
    if (playing.GetListId() != ZNameId::kNone && list.GetListId() != ZNameId::kNone)
        return playing.GetListId() == list.GetListId();
    if (playing.GetTrackCount() != list.GetTrackCount())
        return false;
    for (size_t i = 0; i < list.GetTrackCount(); ++i)
        if (playing.GetTracks()[i].GetName() != list.GetTracks()[i].GetName())
            return false;
    return true;
}

void PlayScreenMusic(ZPlayList* list)
{
    IAudio* audio = g_audio;
    if (!audio || !list || list->IsEmpty())
        return;
    if (IsSameMusic(audio->GetPlayListCopy(), *list))
    {
        // The same music: a screen before may have stopped, paused or faded it out. Playing at
        // full, it is left as it is (a fade from silence would dip it).
        if (audio->IsMusicOn() && !FadingOut(audio))
        {
            audio->PauseMusic(false);
            return;
        }
        audio->PauseMusic(false);
        audio->FadeInMusic(1.0f);
        return;
    }
    audio->PlayPlayList(list);
}
