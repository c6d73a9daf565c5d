/*
 * Checks what a message box does when it cannot be shown: the title and text go to stderr as one
 * line, and the call returns a fixed answer at once, No for a question and Ok for a stop message.
 */
#include "engine/platform/ZMessageBox.h"
#include "tests/support/PlatformTestSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST(MessageBox, WithoutADisplayWritesToStderrAndAnswersNo)
{
    qvtest::ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    testing::internal::CaptureStderr();
    const auto answer = plat::ShowMessageBox(plat::MessageBoxKind::YesNo, "Resolution",
                                             "Your display is small. Start in full screen?");
    const auto stopAnswer = plat::ShowMessageBox(plat::MessageBoxKind::Stop, "Unrecoverable Error",
                                                 "The game ran out of memory.");
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, plat::MessageBoxAnswer::No);
    EXPECT_EQ(stopAnswer, plat::MessageBoxAnswer::Ok);
    EXPECT_EQ(text, "Resolution: Your display is small. Start in full screen?\n"
                    "Unrecoverable Error: The game ran out of memory.\n");
}

TEST(MessageBox, NoDisplayConnectionMeansNoDisplay)
{
    qvtest::ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
    qvtest::ScopedEnv x11("DISPLAY", nullptr);
    // An empty WAYLAND_DISPLAY has to count as unset. The driver variable is removed too, so that
    // the missing display connections alone lead to the stderr path.
    qvtest::ScopedEnv wayland("WAYLAND_DISPLAY", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::ShowMessageBox(plat::MessageBoxKind::YesNo, "t", "q"), plat::MessageBoxAnswer::No);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "t: q\n");
}
} // namespace
