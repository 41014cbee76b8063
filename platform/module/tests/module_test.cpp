#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <unistd.h>

namespace tessaly
{
namespace
{

using NameFunction = const char* (*)();

TEST(Module, SameNameIsLookedUpOnEachModulesOwnHandle)
{
    Module a(FIXTURE_a);
    Module b(FIXTURE_b);
    ASSERT_TRUE(a.IsOpen()) << a.GetError();
    ASSERT_TRUE(b.IsOpen()) << b.GetError();
    EXPECT_TRUE(a.GetError().empty());
    auto nameA = a.SymbolAs<NameFunction>("FixtureName");
    auto nameB = b.SymbolAs<NameFunction>("FixtureName");
    ASSERT_NE(nameA, nullptr);
    ASSERT_NE(nameB, nullptr);
    EXPECT_STREQ(nameA(), "a");
    EXPECT_STREQ(nameB(), "b");
}

TEST(Module, ExportsOfLinkedLibrariesAreNotTheModules)
{
    Module dependent(FIXTURE_DEPENDENT);
    ASSERT_TRUE(dependent.IsOpen()) << dependent.GetError();
    auto own = dependent.SymbolAs<int (*)()>("DependentOwn");
    ASSERT_NE(own, nullptr) << dependent.GetError();
    EXPECT_EQ(own(), 2);
    // The loader would find this in the library the module links; it is not
    // the module's export.
    EXPECT_EQ(dependent.Symbol("BaseOnly"), nullptr);
    EXPECT_NE(dependent.GetError().find("BaseOnly"), std::string::npos);
}

TEST(Module, FolderOfTheCallingModule)
{
    Module a(FIXTURE_a);
    ASSERT_TRUE(a.IsOpen()) << a.GetError();
    auto folder = a.SymbolAs<NameFunction>("FixtureFolder");
    ASSERT_NE(folder, nullptr);
    const auto fixtureFolder =
        std::filesystem::weakly_canonical(std::filesystem::path(FIXTURE_a)).parent_path();
    EXPECT_EQ(std::filesystem::path(folder()), fixtureFolder);
    // From the test program itself: the folder of the executable.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(ThisModuleFolder(), exe);
    EXPECT_NE(ThisModuleFolder(), fixtureFolder);
    EXPECT_EQ(ModuleFolderOf(nullptr), std::filesystem::path());
}

TEST(Module, AKeptLibraryOutlivesItsClose)
{
    Module b(FIXTURE_b);
    ASSERT_TRUE(b.IsOpen()) << b.GetError();
    auto name = b.SymbolAs<NameFunction>("FixtureName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(KeepLoadedForProcess(reinterpret_cast<const void*>(name)));
    b.Close();
    // Still there, at the same place, as the program's own code always is.
    void* again = dlopen(FIXTURE_b, RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(dlsym(again, "FixtureName"), reinterpret_cast<void*>(name));
    dlclose(again);
    EXPECT_TRUE(KeepLoadedForProcess(reinterpret_cast<const void*>(&ThisModuleFolder)));
    EXPECT_FALSE(KeepLoadedForProcess(nullptr));
}

TEST(Module, FailuresGiveTheLoadersText)
{
    Module relative("module_fixture/platform_module_fixture_a.so");
    EXPECT_FALSE(relative.IsOpen());
    EXPECT_NE(relative.GetError().find("not an absolute path"), std::string::npos);

    Module missing("/nonexistent/folder/Missing.qzn");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_NE(missing.GetError().find("Missing.qzn"), std::string::npos) << missing.GetError();

    const auto junk =
        std::filesystem::temp_directory_path() / ("tessaly_junk_" + std::to_string(getpid()) + ".qzn");
    std::ofstream(junk) << "not a shared object";
    Module notElf(junk);
    EXPECT_FALSE(notElf.IsOpen());
    EXPECT_FALSE(notElf.GetError().empty());
    std::filesystem::remove(junk);

    EXPECT_EQ(notElf.Symbol("FixtureName"), nullptr);
    EXPECT_FALSE(notElf.GetError().empty());

    Module a(FIXTURE_a);
    ASSERT_TRUE(a.IsOpen());
    EXPECT_EQ(a.Symbol("NoSuchSymbol"), nullptr);
    EXPECT_NE(a.GetError().find("NoSuchSymbol"), std::string::npos) << a.GetError();
    EXPECT_EQ(a.Symbol(nullptr), nullptr);
    // Hidden symbols are not exported.
    EXPECT_EQ(a.Symbol("_ZN7tessaly16ThisModuleFolderEv"), nullptr);
    EXPECT_NE(a.Symbol("FixtureName"), nullptr);
    EXPECT_TRUE(a.GetError().empty());
}

// A library cut short (a copy that broke off, a full disk) is refused with
// what is missing, never mapped: touching a page the file does not hold
// would end the process with a bus error. Cut at every part of the file:
// in the mark, in the header, in the table of segments, in the segments
// and in the table of sections at its end.
TEST(Module, ALibraryCutShortIsRefusedAndNamed)
{
    const std::filesystem::path whole = FIXTURE_a;
    const auto size = static_cast<uint64_t>(std::filesystem::file_size(whole));
    ASSERT_GT(size, 4096u);
    std::string bytes(size, '\0');
    std::ifstream(whole, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(size));
    const auto folder =
        std::filesystem::temp_directory_path() / ("tessaly_cut_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const uint64_t length : {uint64_t(4), uint64_t(10), uint64_t(40), uint64_t(100), size / 4, size / 2,
                                  size - 4096, size - 1})
    {
        SCOPED_TRACE(length);
        const auto cut = folder / ("Cut" + std::to_string(length) + ".qzn");
        std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
        Module module(cut);
        EXPECT_FALSE(module.IsOpen());
        EXPECT_NE(module.GetError().find(cut.string() + ": the file is cut short ("), std::string::npos)
            << module.GetError();
        EXPECT_NE(module.GetError().find("the file holds " + std::to_string(length) + ")"), std::string::npos)
            << module.GetError();
    }
    // The whole copy still loads.
    const auto copy = folder / "Whole.qzn";
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    Module module(copy);
    EXPECT_TRUE(module.IsOpen()) << module.GetError();
    module.Close();
    std::filesystem::remove_all(folder);
}

TEST(Module, MovesAndCloses)
{
    Module a(FIXTURE_a);
    ASSERT_TRUE(a.IsOpen());
    Module moved(std::move(a));
    EXPECT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.GetPath(), std::filesystem::path(FIXTURE_a));
    Module other(FIXTURE_b);
    other = std::move(moved);
    ASSERT_TRUE(other.IsOpen());
    EXPECT_STREQ(other.SymbolAs<NameFunction>("FixtureName")(), "a");
    other.Close();
    EXPECT_FALSE(other.IsOpen());
    EXPECT_EQ(other.Symbol("FixtureName"), nullptr);
}

} // namespace
} // namespace tessaly
