/*
 * Keeps the engine clock by adding up tick-counter differences, and defines the settings that pace
 * or override it. Tick moves now forward; UpdateFrameDelta turns the movement since its own last
 * call into frameDelta, so several ticks between two calls add up. Other code reads the time
 * through g_frameTimer.
 */
#include "engine/core/ZFrameTimer.h"

#include "engine/platform/ZPlatformTime.h"

ZFrameTimer* g_frameTimer = nullptr;

double FrameClockNow()
{
    return g_frameTimer ? g_frameTimer->now : 0.0;
}

ZPropertyBool g_engineEnableFpsLimit("engine.enablefpslimit", "Enable FPSLimit", "Enable FPSLimit", 2,
                                     ZProperty::kNoGroup, true);
ZPropertyFloat g_engineFpsLimit("engine.fpslimit", "Set fpslimit", "Set fpslimit", 2, ZProperty::kNoGroup,
                                80.0f, 9999.0f, 1.0f);

// Never saved, never shown to players: given on the command line for one run.
ZPropertyFloat g_engineFixedStep("engine.fixedstep", "Fixed frame step",
                                 "Seconds the clock advances each frame; 0 follows real time",
                                 ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 0.0f, 1.0f, 0.0f);

ZPropertyInt g_engineFrameDelay("engine.framedelay", "Frame delay",
                                "Milliseconds each frame waits after it is drawn; tests only",
                                ZProperty::kCommandLineOnly, ZProperty::kNoGroup, 0, 1000, 0);

ZFrameTimer::ZFrameTimer()
{
    lastTick = plat::GetTickCount();
}

void ZFrameTimer::Reset()
{
    lastTick = plat::GetTickCount();
    now = previousFrameTime = tickDelta = frameDelta = 0.0;
}

void ZFrameTimer::Resync()
{
    // Only the tick base moves; now and the deltas keep their values, so the clock does not jump.
    lastTick = plat::GetTickCount();
}

void ZFrameTimer::Tick()
{
    const uint32_t ticks = plat::GetTickCount();
    // The difference is taken as a signed 32-bit value; a negative one means the counter wrapped.
    int64_t diff = int32_t(ticks - lastTick);
    // Gaps of 2^31 ms or more come out negative, and adding 2^32 restores them. A short gap across
    // the wrap, 0xFFFFFFF0 to 0x10, is already +32.
    if (diff < 0)
        diff += int64_t(1) << 32;
    double delta = double(diff) / 1000.0;
    if (g_engineFixedStep.GetValue() > 0.0f)
        delta = double(g_engineFixedStep.GetValue());
    // The cap applies to a fixed step as well: 0.5 still advances the clock by 0.1.
    const double maxStep = double(0.1f);
    if (delta > maxStep)
        delta = maxStep;
    tickDelta = delta;
    now += delta;
    lastTick = ticks;
}

void ZFrameTimer::UpdateFrameDelta()
{
    frameDelta = now - previousFrameTime;
    previousFrameTime = now;
}
