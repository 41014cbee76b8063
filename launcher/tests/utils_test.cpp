/*
 * Checks the launcher's text and path helpers against fixed inputs and expected outputs. These
 * cover folder, parent, join, relative-path, extension and stem splitting; replacement, newline
 * conversion and comparison; URL encoding; and GUID text recognition and creation. They also cover
 * recursive file listing with hidden entries and links, folder-tree creation, and the message
 * table with its formatting, thrown errors and length cap. Each test stands alone, and the
 * file-system ones work inside a TempFolder from the fixture.
 */
#include "launcher/launcher_utils.h"
#include "launcher/messages.h"
#include "launcher/zvk_simple_exception.h"
#include "support/launcher_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace trialplayer;
using trialplayer::fixture::TempFolder;

TEST(LauncherPaths, SplitAndJoin)
{
    EXPECT_EQ(GetFolderOfPath("/a/b.txt"), "/a");
    // The root keeps its slash rather than becoming empty.
    EXPECT_EQ(GetFolderOfPath("/b.txt"), "/");
    // Backslashes come back as forward slashes, so Windows-style input compares against the same
    // text as Unix paths.
    EXPECT_EQ(GetFolderOfPath("C:\\a\\b.txt"), "C:/a");
    EXPECT_EQ(GetParentFolder("/a/b"), "/a");
    // A trailing slash is dropped before the last part is cut, so both forms give the same parent.
    EXPECT_EQ(GetParentFolder("/a/b/"), "/a");
    EXPECT_EQ(GetParentFolder(GetParentFolder("/X/Y/bin")), "/X");
    // A bare name has no folder part, giving an empty parent rather than the name or a dot.
    EXPECT_EQ(GetParentFolder("name"), "");
    EXPECT_EQ(JoinPath("C:/a/", "b/c"), "C:/a/b/c");
    EXPECT_EQ(JoinPath("/a\\", "x"), "/a/x");
    // An empty second part still leaves the joining slash.
    EXPECT_EQ(JoinPath("/a", ""), "/a/");
    // A leading slash on the second part does not make it absolute; the two are joined with a
    // single slash.
    EXPECT_EQ(JoinPath("/a", "/b"), "/a/b");
    EXPECT_EQ(GetRelativePath("/P", "/P/d/x.tsdx3"), "d/x.tsdx3");
    // A trailing slash on the base and a ./ part in the target are both removed before the base is
    // cut off.
    EXPECT_EQ(GetRelativePath("/P/", "/P/./x.tsdx3"), "x.tsdx3");
    EXPECT_EQ(GetFileExtension("/P/d/x.tsdx3"), ".tsdx3");
    EXPECT_EQ(GetFileExtension("/P/d/x"), "");
    EXPECT_EQ(GetFileStem("C:\\P\\Colours.txt"), "Colours");
}

TEST(LauncherTexts, ReplaceConvertAndCompare)
{
    // The replacement contains the searched text, yet only one replacement happens: the scan
    // resumes after what it inserted.
    EXPECT_EQ(ReplaceAll("a@folderb", "@folder", "x@folder"), "ax@folderb");
    // An empty pattern leaves the text unchanged instead of matching at every position.
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // With true, every \n gains a \r in front, even one already preceded by \r.
    EXPECT_EQ(ConvertNewlines("a\r\nb", true), "a\r\r\nb");
    EXPECT_EQ(ConvertNewlines("A\nB", true), "A\r\nB");
    // With false, \r\n pairs go back to a lone \n.
    EXPECT_EQ(ConvertNewlines("A\r\nB", false), "A\nB");
    EXPECT_TRUE(EqualsText(".TSDX3", ".tsdx3", false));
    EXPECT_FALSE(EqualsText(".TSDX3", ".tsdx3", true));
    EXPECT_FALSE(EqualsText("None", "Non", false));
}

TEST(LauncherTexts, UrlEncodingRoundTrips)
{
    // Only the space is encoded here; the colon, slashes and backslash pass through unchanged.
    EXPECT_EQ(UrlEncode("file://C:\\My Data"), "file://C:\\My%20Data");
    EXPECT_EQ(UrlDecode("file://C:\\My%20Data"), "file://C:\\My Data");
    // Non-ASCII folder names encode byte by byte and decode back exactly.
    const std::string folder = "file:///home/u/Bureau/Donn\xC3\xA9"
                               "es";
    // Each byte of the two-byte character becomes its own %XX group, in upper-case hex.
    EXPECT_EQ(UrlEncode(folder), "file:///home/u/Bureau/Donn%C3%A9es");
    EXPECT_EQ(UrlDecode(UrlEncode(folder)), folder);
    // A % not followed by two hex digits, or cut off at the end, is copied as it is.
    EXPECT_EQ(UrlDecode("%2"), "%2");
    EXPECT_EQ(UrlDecode("a%zzb%4"), "a%zzb%4");
    // %00 is left encoded, so decoding never puts a zero byte into the text.
    EXPECT_EQ(UrlDecode("a%00b"), "a%00b");
}

TEST(LauncherTexts, GuidTexts)
{
    // Braces, parentheses, lower case and the bare 32 digits are accepted; a short group, a wrong
    // separator, a non-hex digit and misplaced hyphens are refused.
    struct Case
    {
        const char* text;
        bool guid;
    } cases[] = {
        {"{94133E40-36FA-11D4-8ABB-0001025E966C}", true},
        {"(94133E40-36FA-11D4-8ABB-0001025E966C)", true},
        {"94133e40-36fa-11d4-8abb-0001025e966c", true},
        {"94133e4036fa11d48abb0001025e966c", true},
        {"", false},
        {"{94133E40-36FA-11D4-8ABB-0001025E966}", false},
        {"94133E40+36FA-11D4-8ABB-0001025E966C", false},
        {"{94133E40-36FA-11D4-8ABB-0001025E966G}", false},
        {"{94133E4036-FA-11D4-8ABB-0001025E966C}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGuidText(c.text), c.guid) << c.text;
    // 38 characters are 32 hex digits, 4 hyphens and a pair of enclosing characters; two calls
    // must differ.
    const std::string made = CreateGuidText();
    EXPECT_TRUE(IsGuidText(made)) << made;
    EXPECT_EQ(made.size(), 38u);
    EXPECT_NE(made, CreateGuidText());
}

TEST(LauncherFiles, FindFilesOrderHiddenAndLinks)
{
    TempFolder t;
    TempFolder outside;
    fixture::WriteFile(t / "b.txt", "b");
    fixture::WriteFile(t / "a.txt", "a");
    fixture::WriteFile(t / ".hidden", "h");
    fixture::WriteFile(t / "sub/c.txt", "c");
    fixture::WriteFile(t / ".dotdir/d.txt", "d");
    fixture::WriteFile(outside / "secret.tsdx3", "s");
    // One folder link and one file link point outside t, and neither shows up in any listing
    // below.
    std::filesystem::create_directory_symlink(outside.Path(), t / "linked");
    std::filesystem::create_symlink(outside / "secret.tsdx3", t / "filelink.tsdx3");

    // With the first two flags true, subfolders are searched but dot-named files and folders are
    // skipped; a folder's files come before its subfolders' files, each sorted by name.
    EXPECT_EQ(FindFiles(t.Path(), true, true, true),
              (std::vector<std::string>{t / "a.txt", t / "b.txt", t / "sub/c.txt"}));
    // With the first flag false only the top folder is listed, and the hidden file appears because
    // the second flag is false.
    EXPECT_EQ(FindFiles(t.Path(), false, false, true),
              (std::vector<std::string>{t / ".hidden", t / "a.txt", t / "b.txt"}));
    // Not skipping hidden files, hidden folders are entered too.
    EXPECT_EQ(FindFiles(t.Path(), true, false, true),
              (std::vector<std::string>{t / ".hidden", t / "a.txt", t / "b.txt", t / ".dotdir/d.txt",
                                        t / "sub/c.txt"}));
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(FindFiles(t / "missing", true, true, true).empty());
}

TEST(LauncherFiles, FolderTreeAndExistence)
{
    TempFolder t;
    // Every missing folder along the path is created.
    CreateFolderTree(t / "x/y/z");
    // A trailing slash on the queried path does not matter.
    EXPECT_TRUE(FolderExists(t / "x/y/z/"));
    EXPECT_TRUE(PathExists(t / "x/y"));
    // An empty path counts as not existing.
    EXPECT_FALSE(PathExists(""));
    fixture::WriteFile(t / "file", "");
    EXPECT_FALSE(FolderExists(t / "file"));
    try
    {
        // A plain file in the way makes creation fail with code 30002, and the message carries the
        // full path and the system's reason.
        CreateFolderTree(t / "file/sub");
        FAIL() << "no error";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 30002);
        EXPECT_EQ(e.GetMessage(), "Unable to create folder: " + (t / "file/sub") + " (Not a directory)");
    }
}

TEST(LauncherMessages, StringTableTexts)
{
    // Arguments fill the table text's placeholders in order; text 102 wraps another message and
    // its number.
    EXPECT_EQ(LoadResourceMessage(102, std::string("Failed"), 15001),
              "Unable to provide information about the task to run.\nMessage: 'Failed'\nNumber: 15001");
    // A 32-bit value is printed in decimal: 0x40000001 becomes 1073741825.
    EXPECT_EQ(LoadResourceMessage(15010, int32_t{0x40000001}),
              "Unable to install Tempra Drivers.  The driver installer failed with 1073741825.");
    // Two unsigned numbers fill the version text as 1.0.
    EXPECT_EQ(LoadResourceMessage(2116, 1u, 0u), "Tessalite, Version 1.0");
    // An unknown id gives an empty text rather than an error.
    EXPECT_EQ(LoadResourceMessage(999999), "");
    EXPECT_EQ(FindResourceString(110), "TSL.PackerFileVersion");
    try
    {
        // ThrowMessage raises the formatted table text as a CZvkSimpleException whose code is the
        // id.
        ThrowMessage(32003, 10);
        FAIL() << "nothing thrown";
    }
    catch (const CZvkSimpleException& e)
    {
        EXPECT_EQ(e.GetCode(), 32003);
        EXPECT_EQ(e.GetMessage(), "The specified deflate compression level '10' is unexpected.");
    }
}

TEST(LauncherMessages, LongTextsAreCutWholeCharacters)
{
    const std::string longText(1500, 'x');
    // A 1500-character argument is cut, so the whole message is MaxMessageChars bytes long.
    EXPECT_EQ(LoadResourceMessage(2114, longText).size(), MaxMessageChars);
    std::string accents;
    for (int i = 0; i < 1100; ++i)
        accents += "\xC3\xA9";
    // With 1100 two-byte characters the cut lands on a character boundary: MaxMessageChars
    // characters remain, which is twice as many bytes.
    EXPECT_EQ(TruncateMessage(accents).size(), MaxMessageChars * 2);
    // Text under the limit is returned unchanged.
    EXPECT_EQ(TruncateMessage("short"), "short");
}
