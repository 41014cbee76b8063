// The local application-data folder from the XDG variables and the home folder.
#include "platform/file/user_folders.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/environment_variable.h"

// Each case sets both variables, with a null entry standing for an unset one as the failure
// message shows. The cases check that an empty or relative XDG_DATA_HOME falls back to HOME, that
// trailing slashes and a root HOME give no doubled slash, and that a missing or relative HOME
// yields an empty string.
TEST(UserFolders, LocalApplicationData)
{
    EnvironmentVariable data("XDG_DATA_HOME");
    EnvironmentVariable home("HOME");
    struct Case
    {
        const char* data;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/xdg/data", "/home/ann", "/xdg/data"},
        {"relative/data", "/home/ann/", "/home/ann/.local/share"}, // a relative value is ignored
        {nullptr, "/home/ann", "/home/ann/.local/share"},
        {"", "/", "/.local/share"},
        {nullptr, nullptr, ""},
        {nullptr, "home-relative", ""},
    };
    // Every case sets both variables afresh, so no case depends on what the one before it left
    // behind.
    for (const Case& c : cases)
    {
        data.Set(c.data);
        home.Set(c.home);
        EXPECT_EQ(tessaly::LocalApplicationDataFolder(), c.expected)
            << (c.data ? c.data : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}
