/*
 * Tests the DES-CBC routines, the paradigm container reader and the script key setting. The cipher
 * is checked against fixed vectors and padding edge cases, and against the openssl tool in both
 * directions when it is installed. Containers are built in both layouts and cut short, then loaded
 * through CParadigmInfo for lookups and error codes. The last test points XDG_CONFIG_HOME at a
 * temporary folder so LoadScriptKey reads a settings file it writes, then restores the variable.
 */
#include "launcher/des_cbc.h"
#include "launcher/paradigm_info.h"
#include "launcher/script_key.h"
#include "launcher/zvk_simple_exception.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace trialplayer;
using namespace trialplayer::fixture;

namespace
{

// A malformed string fails the current test but still returns the zero-filled array, so the caller
// carries on.
std::array<uint8_t, 8> Hex8(const char* hex)
{
    std::array<uint8_t, 8> out{};
    EXPECT_TRUE(ParseKeyHex(hex, out));
    return out;
}

// Lowercase, two digits per byte, high nibble first: byte 0x4f gives "4f".
std::string ToHex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Lays cipher text out as a container whose key lies in the other half, as
// the format allows: body first when its marker bit is set.
std::vector<uint8_t> ContainerAround(const std::vector<uint8_t>& cipher, const std::array<uint8_t, 8>& key,
                                     const std::array<uint8_t, 8>& iv)
{
    // The other half has the cipher's length and is zero except for the key and IV. Example:
    // cipher[1] = 0x40 puts the key at 64 / 8 + 4 = 12 and the IV at 20, so the cipher needs at
    // least 28 bytes; with 0xFF it needs 35 + 16 = 51.
    const size_t h = cipher.size();
    std::vector<uint8_t> other(h, 0x00);
    const size_t at = cipher[1] / 8 + 4;
    std::memcpy(other.data() + at, key.data(), 8);
    std::memcpy(other.data() + at + 8, iv.data(), 8);
    std::vector<uint8_t> out;
    // Bit 0 of the third cipher byte picks the order: when set the cipher comes first, when clear
    // the key half comes first.
    if (cipher[2] & 1)
    {
        out = cipher;
        out.insert(out.end(), other.begin(), other.end());
    }
    else
    {
        out = other;
        out.insert(out.end(), cipher.begin(), cipher.end());
    }
    return out;
}

} // namespace

TEST(DesCbc, Fips81Vector)
{
    const auto key = Hex8("0123456789abcdef");
    const auto iv = Hex8("1234567890abcdef");
    // The 24-character text fills three blocks exactly, so padding adds a fourth; only the first
    // 24 bytes are compared.
    std::vector<uint8_t> cipher = DesCbcEncipher("Now is the time for all ", key, iv);
    ASSERT_EQ(cipher.size(), 32u); // a whole block of padding follows
    EXPECT_EQ(ToHex(cipher).substr(0, 48), "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    EXPECT_EQ(DesCbcDecipherToText(cipher.data(), cipher.size(), key, iv), "Now is the time for all ");
}

TEST(DesCbc, PaddingAndPartialBlocks)
{
    const auto key = Hex8("0123456789abcdef");
    const auto iv = Hex8("1234567890abcdef");
    // Three bytes plus five pad bytes make one block.
    std::vector<uint8_t> cipher = DesCbcEncipher("abc", key, iv);
    ASSERT_EQ(cipher.size(), 8u);
    // A trailing incomplete block is ignored.
    cipher.push_back(0x42);
    EXPECT_EQ(DesCbcDecipherToText(cipher.data(), cipher.size(), key, iv), "abc");
    // Seven bytes hold no whole block, and a null buffer reads nothing; both give empty text.
    EXPECT_EQ(DesCbcDecipherToText(cipher.data(), 7, key, iv), "");
    EXPECT_EQ(DesCbcDecipherToText(nullptr, 8, key, iv), "");
    // A pad byte not below the deciphered length gives the empty text.
    std::vector<uint8_t> eight = DesCbcEncipher("1234567", key, iv); // pad 1
    // Eight plain bytes ending in 0x08 encipher to two blocks; deciphering only the first leaves
    // 0x08 as the pad byte of an 8-byte result, which is not below 8.
    std::vector<uint8_t> forged = DesCbcEncipher(std::string(7, 'x') + "\x08", key, iv);
    EXPECT_EQ(DesCbcDecipherToText(forged.data(), 8, key, iv), "");
    // The text ends at its first zero byte.
    std::vector<uint8_t> zero = DesCbcEncipher(std::string("ab\0cd", 5), key, iv);
    EXPECT_EQ(DesCbcDecipherToText(zero.data(), zero.size(), key, iv), "ab");
}

TEST(DesCbc, AgreesWithOpenssl)
{
    // Skipped, not failed, where openssl is missing.
    if (!HaveTool("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    TempFolder t;
    const std::string manifest =
        R"({"properties":[{"name":"ParadigmID","value":"{94133E40-36FA-11D4-8ABB-0001025E966C}"},)"
        R"({"name":"disclaimer","value":"Caf\u00e9 \u2013 ok"}],"files":[{"relative":"stim/a.png"}]})";
    WriteFile(t / "plain.json", manifest);
    const char* keyHex = "a1b2c3d4e5f60718";
    const char* ivHex = "0f1e2d3c4b5a6978";
    std::string out;
    // -K and -iv take the raw hex key and IV, so no password derivation is involved; the legacy
    // provider is loaded because DES is not in the default one.
    ASSERT_EQ(RunCommand(std::string("openssl enc -des-cbc -provider legacy -provider default -K ") + keyHex +
                             " -iv " + ivHex + " -in " + (t / "plain.json") + " -out " + (t / "cipher.bin"),
                         &out),
              0)
        << out;
    const std::string cipherText = ReadFile(t / "cipher.bin");
    std::vector<uint8_t> cipher(cipherText.begin(), cipherText.end());
    EXPECT_EQ(cipher, DesCbcEncipher(manifest, Hex8(keyHex), Hex8(ivHex)));

    // A container around openssl's cipher text loads.
    std::vector<uint8_t> container = ContainerAround(cipher, Hex8(keyHex), Hex8(ivHex));
    WriteFile(t / "paradigm.tslx3", std::string(container.begin(), container.end()));
    CParadigmInfo info;
    info.Load(t.Path());
    EXPECT_EQ(info.GetPropertyText("ParadigmID"), "{94133E40-36FA-11D4-8ABB-0001025E966C}");
    EXPECT_EQ(info.GetPropertyText("disclaimer"), "Caf\xC3\xA9 \xE2\x80\x93 ok");
    ASSERT_EQ(info.GetFileCount(), 1u);
    EXPECT_EQ(info.GetFile(0)["relative"], "stim/a.png");

    // And openssl deciphers ours.
    std::vector<uint8_t> ours = DesCbcEncipher(manifest, Hex8(keyHex), Hex8(ivHex));
    WriteFile(t / "ours.bin", std::string(ours.begin(), ours.end()));
    ASSERT_EQ(RunCommand(std::string("openssl enc -d -des-cbc -provider legacy -provider default -K ") +
                             keyHex + " -iv " + ivHex + " -in " + (t / "ours.bin") + " -out " +
                             (t / "back.json"),
                         &out),
              0)
        << out;
    EXPECT_EQ(ReadFile(t / "back.json"), manifest);
}

TEST(ParadigmContainer, BothLayoutsLoad)
{
    // Markers set and clear: the packer chooses by the cipher text, so try
    // several manifests until both layouts have been seen.
    bool seenFirst = false, seenSecond = false;
    // Up to 64 tries, each with another first key byte (0, 2, … 126) and file name, stop once each
    // layout has appeared.
    for (int i = 0; i < 64 && !(seenFirst && seenSecond); ++i)
    {
        const std::string text = R"({"properties":[{"name":"ParadigmFile","value":"t)" + std::to_string(i) +
                                 R"(.qzt"}],"files":[]})";
        std::array<uint8_t, 8> key = Hex8("0011223344556677");
        key[0] = static_cast<uint8_t>(i * 2); // the first cipher block depends on the key only here
        auto bytes = CParadigmInfo::BuildContainer(text, key, Hex8("8899aabbccddeeff"),
                                                   std::vector<uint8_t>(256, 0xFF));
        (bytes[2] & 1 ? seenFirst : seenSecond) = true;
        nlohmann::json manifest = CParadigmInfo::ParseContainer(bytes);
        ASSERT_TRUE(manifest.is_object()) << i;
        EXPECT_EQ(manifest["properties"][0]["value"], "t" + std::to_string(i) + ".qzt");
        // An odd length: the last byte is not read.
        bytes.push_back(0x99);
        EXPECT_EQ(CParadigmInfo::ParseContainer(bytes), manifest);
    }
    EXPECT_TRUE(seenFirst && seenSecond);
}

TEST(ParadigmContainer, ShortAndTruncatedFilesGiveEmptyManifests)
{
    TempFolder t;
    auto full = CParadigmInfo::BuildContainer(R"({"properties":[{"name":"a","value":"b"}],"files":[]})",
                                              Hex8("0011223344556677"), Hex8("8899aabbccddeeff"),
                                              std::vector<uint8_t>(256, 0));
    // Lengths from empty up to seven bytes all load as a manifest with empty property and file
    // arrays rather than an error; std::min keeps the cut inside the full container.
    for (size_t size : {0, 1, 5, 6, 7})
    {
        std::vector<uint8_t> bytes(full.begin(), full.begin() + std::min(size, full.size()));
        WriteFile(t / "paradigm.tslx3", std::string(bytes.begin(), bytes.end()));
        CParadigmInfo info;
        info.Load(t / "paradigm.tslx3");
        EXPECT_EQ(info.GetManifest(), nlohmann::json({{"properties", nlohmann::json::array()},
                                                      {"files", nlohmann::json::array()}}))
            << size;
    }
    // A key offset that points past the end of the file.
    std::vector<uint8_t> bytes(16, 0);
    bytes[2] = 1;    // body is the first half
    bytes[1] = 0xFF; // key at 8 + 31 + 4
    // That is byte 43 of a 16-byte file, so ParseContainer returns null instead of reading past
    // the end.
    EXPECT_TRUE(CParadigmInfo::ParseContainer(bytes).is_null());
}

TEST(ParadigmContainer, LookupsAndErrors)
{
    TempFolder t;
    nlohmann::json manifest = {{"properties",
                                {{{"name", "ParadigmID"}, {"value", "first"}},
                                 {{"name", "ParadigmID"}, {"value", "second"}},
                                 {{"name", "includeMachineInfo"}, {"value", true}},
                                 {{"name", "nothing"}, {"value", nullptr}}}},
                               {"files", {{{"relative", "a.txt"}}}}};
    WriteParadigm(t.Path(), manifest, "", DefaultScriptKey());
    CParadigmInfo info;
    info.Load(t.Path()); // a folder reads its paradigm.tslx3
    // Of two properties with one name the first wins, and names are case sensitive.
    EXPECT_EQ(info.GetPropertyText("ParadigmID"), "first");
    EXPECT_EQ(info.GetPropertyText("paradigmid"), "");
    // A null value reads as empty text, a missing property as null, and an index past the file
    // list as null.
    EXPECT_EQ(info.GetPropertyText("nothing"), "");
    EXPECT_EQ(info.GetPropertyValue("includeMachineInfo"), true);
    EXPECT_TRUE(info.GetPropertyValue("missing").is_null());
    EXPECT_EQ(info.GetFileCount(), 1u);
    EXPECT_TRUE(info.GetFile(1).is_null());
    try
    {
        // Asking for a boolean as text throws 31010.
        info.GetPropertyText("includeMachineInfo");
        FAIL() << "no error for a value that is not text";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 31010);
    }
    try
    {
        // A missing path throws 31002, and the message names that path.
        info.Load(t / "missing.tslx3");
        FAIL() << "no error for a missing container";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 31002);
        EXPECT_EQ(e.GetMessage(), "Failed to read directory: " + (t / "missing.tslx3"));
    }
    // A manifest that is JSON but not an object, or with a nameless
    // property, is a load failure.
    for (const char* bad : {"[1,2]", R"({"properties":[{"value":"x"}]})", R"({"files":[{"relative":3}]})"})
    {
        // Each bad manifest still deciphers, so the throw comes from checking its shape: an array,
        // a property without a name, or a file whose relative is a number.
        auto bytes =
            CParadigmInfo::BuildContainer(bad, Hex8("0011223344556677"), Hex8("8899aabbccddeeff"), {});
        WriteFile(t / "bad.tslx3", std::string(bytes.begin(), bytes.end()));
        CParadigmInfo other;
        EXPECT_THROW(other.Load(t / "bad.tslx3"), CZvkSimpleException) << bad;
    }
}

TEST(ScriptKeySetting, DefaultAndSettingsFile)
{
    TempFolder t;
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", t.Path().c_str(), 1);
    ScriptKey key;
    std::string error;
    EXPECT_TRUE(LoadScriptKey(key, error));
    EXPECT_EQ(key.key, DefaultScriptKey().key);

    WriteFile(t / "Tessaly/settings.ini",
              "[Software\\Tessaly\\TrialPlayer]\r\nScriptKey=0123456789ABCDEF\r\n");
    EXPECT_TRUE(LoadScriptKey(key, error));
    EXPECT_EQ(key.key, Hex8("0123456789abcdef"));
    EXPECT_EQ(key.iv, DefaultScriptKey().iv);

    // Five hex digits do not make an 8-byte IV, so loading fails and the error names the entry.
    WriteFile(t / "Tessaly/settings.ini", "[Software\\Tessaly\\TrialPlayer]\nScriptIV=12345\n");
    EXPECT_FALSE(LoadScriptKey(key, error));
    EXPECT_NE(error.find("ScriptIV"), std::string::npos);
    // Only EXPECT checks come before this point, so the variable is restored even when one of them
    // fails.
    if (saved)
        ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
