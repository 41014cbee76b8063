// Path and text helpers of the launcher. Paths accept "\" and "/" as
// separators and give "/"-separated results; texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trialplayer
{

// Paths.
std::string NormalizeSeparators(std::string path);
// The folder part of `path` without its trailing "/", except the root "/".
std::string GetFolderOfPath(const std::string& path);
// Removes one trailing "/", then everything from the last "/" on.
std::string GetParentFolder(const std::string& path);
// `a` (one trailing "/" removed) joined with `b`.
std::string JoinPath(const std::string& a, const std::string& b);
// The path of the file `to` relative to the folder `from`.
std::string GetRelativePath(const std::string& from, const std::string& to);
// The extension with its dot (".tsdx3"); empty when there is none.
std::string GetFileExtension(const std::string& path);
// The file name without folder and extension.
std::string GetFileStem(const std::string& path);
// True when something exists at `path` (a dangling link counts).
bool PathExists(const std::string& path);
// True when a folder (not a link to one) exists at `path`.
bool FolderExists(const std::string& path);
// Creates the folder and its missing parents; throws 30002 on failure, the
// system's reason after the folder's name.
void CreateFolderTree(const std::string& path);
// The regular files below `folder`: a folder's files (sorted by name) before
// those of its sub-folders. Hidden files and folders are those whose names
// begin with "."; with `skipHidden` hidden folders are not entered either.
// Links are never entered and listed only with `listLinks` (as links, so
// that the caller can refuse them by name), and anything that is not a
// regular file or a link counts as a system file.
std::vector<std::string> FindFiles(const std::string& folder, bool recursive, bool skipHidden,
                                   bool skipSystem, bool listLinks = false);

// Texts.
std::string ReplaceAll(const std::string& text, const std::string& find, const std::string& replacement);
// Equality; without regard to ASCII letter case unless `caseSensitive`.
bool EqualsText(const std::string& a, const std::string& b, bool caseSensitive);
// With `toCrLf` every "\n" becomes "\r\n"; otherwise every "\r\n" becomes "\n".
std::string ConvertNewlines(const std::string& text, bool toCrLf);
// Percent-encodes every byte except ASCII letters, digits and "/:\-._~".
std::string UrlEncode(const std::string& text);
// Replaces "%" and two hexadecimal digits by that byte; a "%" not followed
// by two hexadecimal digits, and "%00", stay as they are.
std::string UrlDecode(const std::string& text);
// True for the 32-hex-digit GUID forms, with or without dashes and braces.
bool IsGuidText(const std::string& text);
// A new random GUID in registry form: braces, dashes, upper-case digits.
std::string CreateGuidText();

} // namespace trialplayer
