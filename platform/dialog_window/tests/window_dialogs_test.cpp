// The window back-end refuses where its windows would be seen by no one.
#include "platform/dialog_window/window_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(WindowDialogBackend, AVideoDriverWithoutADesktopGivesNoBackEndAndSaysWhy)
{
    // SDL's offscreen driver (which SDL also falls back to when no display
    // answers) would take every dialog and show it nowhere: a dialog would
    // wait for ever.
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    std::string reason;
    EXPECT_EQ(tessaly::dialogs::GetWindowDialogBackend(&reason), nullptr);
    EXPECT_NE(reason.find("offscreen"), std::string::npos) << reason;
    // Asked again, the same answer without trying again.
    std::string again;
    EXPECT_EQ(tessaly::dialogs::GetWindowDialogBackend(&again), nullptr);
    EXPECT_EQ(again, reason);
}
