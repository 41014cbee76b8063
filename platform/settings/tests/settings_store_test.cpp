/*
 * Tests SettingsStore: how the default file is chosen from XDG_CONFIG_HOME and HOME, and round
 * trips of strings and 32-bit values under key paths spelled in different ways. It also covers
 * subkey listing, strict reading of 32-bit values, and false results when nothing can be written.
 * Environment changes go through ScopedEnv, so each test leaves the variables as it found them.
 */
#include "platform/settings/settings_store.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace tessaly
{
namespace
{

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv
{
public:
    // The name is kept only as a pointer, so it must outlive the object; the callers pass
    // literals.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv, because setenv may invalidate the pointer that
        // getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class SettingsStoreTest : public testing::Test
{
protected:
    TempFolder m_temp;
    const std::filesystem::path& m_folder = m_temp.Path();
};

TEST_F(SettingsStoreTest, DefaultFileFollowsXdgConfigHome)
{
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", m_folder.c_str());
        EXPECT_EQ(SettingsStore::DefaultFile(), m_folder / "Tessaly" / "settings.ini");
        EXPECT_EQ(SettingsStore().GetFile(), m_folder / "Tessaly" / "settings.ini");
    }
    // HOME is fixed so the fallback path is the same on every machine.
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(SettingsStore::DefaultFile(),
                  std::filesystem::path("/home/someone/.config/Tessaly/settings.ini"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
        EXPECT_EQ(SettingsStore::DefaultFile(),
                  std::filesystem::path("/home/someone/.config/Tessaly/settings.ini"));
    }
}

TEST_F(SettingsStoreTest, ValuesRoundTripUnderTheirKeyPath)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", m_folder.c_str());
    SettingsStore store;
    const char* key = "Software\\Tessaly\\TrialCore";
    EXPECT_EQ(store.GetString(key, "LastPath", "none"), "none");
    EXPECT_EQ(store.GetValue32(key, "Runs", 7u), 7u);
    // Neither read above created the file or its folder.
    EXPECT_FALSE(std::filesystem::exists(store.GetFile())); // reading creates nothing

    EXPECT_TRUE(store.SetString(key, "LastPath", "/data/run 1"));
    EXPECT_TRUE(store.SetValue32(key, "Runs", 0xFFFFFFFFu));
    // The empty value name is stored under "@".
    EXPECT_TRUE(store.SetString(key, "", "unnamed"));
    EXPECT_TRUE(store.SetValue32("Software\\Tessaly\\Other", "Runs", 1));

    SettingsStore again;
    // Lower case, '/' separators, and doubled, leading or trailing separators all name the same
    // section.
    EXPECT_EQ(again.GetString("software/tessaly/trialcore/", "lastpath", "none"), "/data/run 1");
    EXPECT_EQ(again.GetString("\\Software\\\\Tessaly\\TrialCore", "LastPath", "none"), "/data/run 1");
    EXPECT_EQ(again.GetValue32(key, "RUNS", 0), 0xFFFFFFFFu);
    EXPECT_EQ(again.GetString(key, "", "none"), "unnamed");
    EXPECT_EQ(again.GetValue32("Software\\Tessaly\\Other", "Runs", 0), 1u);
    // A parent key with no values of its own gives the default.
    EXPECT_EQ(again.GetValue32("Software\\Tessaly", "Runs", 9), 9u);
}

TEST_F(SettingsStoreTest, SubkeysAreListedOnceInFileOrder)
{
    SettingsStore store(m_folder / "settings.ini");
    EXPECT_TRUE(store.GetSubkeyNames("Software\\ASIO").empty()); // no file yet
    store.SetString("Software\\ASIO\\Second", "CLSID", "x");
    store.SetString("Software\\ASIO\\First\\Deeper", "A", "1");
    store.SetString("Software\\ASIO\\first", "B", "2");
    store.SetString("Software\\ASIOX\\Not", "C", "3");
    store.SetString("Software\\ASIO", "D", "4");
    // "Second" comes first because its section was written first. "first" repeats "First" in
    // another case, "ASIOX" is a different key, and the ASIO section itself is no subkey.
    EXPECT_EQ((std::vector<std::string>{"Second", "First"}), store.GetSubkeyNames("software/asio/"));
    EXPECT_TRUE(store.GetSubkeyNames("Software\\None").empty());
}

TEST_F(SettingsStoreTest, Values32AreReadStrictly)
{
    const auto file = m_folder / "settings.ini";
    // Each line exercises one rule of ParseValue32; a result of 5 means the value read as missing.
    std::ofstream(file)
        << "[K]\na=0x10\nb=-1\nc=abc\nd=4294967296\ne=12abc\nf=\ng=-2147483649\nh=4294967295\n";
    SettingsStore store(file);
    const std::pair<const char*, uint32_t> cases[] = {
        {"a", 16u}, {"b", 0xFFFFFFFFu}, {"c", 5u}, {"d", 5u},
        {"e", 5u},  {"f", 5u},          {"g", 5u}, {"h", 0xFFFFFFFFu},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(store.GetValue32("K", name, 5u), expected) << name;
}

TEST_F(SettingsStoreTest, UnwritableFolderGivesFalseNotFailure)
{
    const auto blocker = m_folder / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    // XDG_CONFIG_HOME points at a file, so the Tessaly folder cannot be created below it.
    ScopedEnv xdg("XDG_CONFIG_HOME", blocker.c_str());
    SettingsStore store;
    EXPECT_FALSE(store.SetString("Software\\Tessaly", "Name", "x"));
    EXPECT_FALSE(store.SetValue32("Software\\Tessaly", "Count", 1));
    EXPECT_EQ(store.GetString("Software\\Tessaly", "Name", "default"), "default");
    EXPECT_FALSE(store.SetString("Bad]Key", "Name", "x"));

    // An empty path, as DefaultFile gives when no home is known: writes fail and reads give the
    // defaults.
    SettingsStore nowhere{std::filesystem::path()};
    EXPECT_FALSE(nowhere.SetString("K", "N", "v"));
    EXPECT_EQ(nowhere.GetValue32("K", "N", 3), 3u);
}

} // namespace
} // namespace tessaly
