// The closing statistics record of the game's screens.
#include "game/shell/ZShellStats.h"

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/app/ZGameState.h"
#include "engine/app/ZStatsLog.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/render/resources/IRender.h"

// Subtracts the clock time and frame count stored when the state was entered from the present
// ones, and logs the elapsed seconds and the mean frame rate as one record.
void WriteScreenRecord(const ZGameState* state, const char* record, const char* timeKey, bool sessionUpdate)
{
    if (!state || !g_engineStats.GetValue())
        return;
    ZStatsLog* log = ZStatsLog::PeekInstance();
    if (!log || !log->BeginRecord(record))
        return;
    const double seconds = FrameClockNow() - state->GetTimeEntered();
    const uint32_t frames = g_engine && g_engine->GetRender()
                                ? g_engine->GetRender()->GetFrameCount() - state->GetFrameEntered()
                                : 0;
    log->SetFloat(timeKey, float(seconds));
    // A span of zero or less gives 0 instead of a division by zero; 120 frames in 4 seconds give
    // 30.
    log->SetFloat("fps", seconds > 0.0 ? float(double(frames) / seconds) : 0.0f);
    log->Flush();
    if (sessionUpdate)
        log->WriteSessionUpdate();
}
