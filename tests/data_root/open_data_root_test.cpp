/*
 * Tests open_data_root, which reads the data root from the settings file in the app's data folder,
 * falls back to a "data" folder there, creates the folder with its parents and starts an opener
 * command with the folder as its last argument. Each case gets a fresh Home, so settings and
 * folders never leak between cases. The opener is started but not waited for, so FakeOpener wraps
 * the fake tool in a shell line that appends a mark once the tool has exited, and the tests poll
 * for that mark. Failures come back as the system's error text, or "unknown path" when there is no
 * home folder.
 */
#include "data_root/data_root.hpp"
#include "fake_tool.hpp"
#include "temp_dir.hpp"
#include "webshell/app.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace quorvin;
using quorvin::testing::FakeTool;
using quorvin::testing::read_file;
using quorvin::testing::TempDir;
using quorvin::testing::write_file;

namespace {

constexpr auto deadline = std::chrono::seconds(30);

// A home folder of its own and the application handle over it.
struct Home {
    TempDir dir;
    // The app's home and resources both live inside the temporary folder, so nothing the tests
    // write reaches the real home.
    webshell::App app { "app.quorvin.desktop", webshell::Directories { dir / "home", dir / "resources" } };

    // The settings are stored in and read from this folder, and its "data" subfolder is the
    // expected default root.
    std::filesystem::path app_data() const { return dir / "home/Library/Application Support/app.quorvin.desktop"; }
    void store_settings(std::string_view text) const { write_file(app_data() / "desktop-settings.json", text); }
};

// The opener is not waited for, so the fake leaves a mark when it has finished recording.
class FakeOpener {
public:
    explicit FakeOpener(const std::filesystem::path& folder)
        : m_tool(folder, "open")
        , m_done(folder / "open.done")
    {
    }

    // Leading words of the command come before the folder, as "gio open FOLDER" needs.
    std::vector<std::string> command() const
    {
        // The tool path is passed as $0, so the arguments open_data_root appends land in "$@" and
        // the tool records exactly them. The echo runs only after the tool has exited, so each
        // line in the done file marks one finished run.
        return { "/bin/sh", "-c", "\"$0\" \"$@\"; echo >> '" + m_done.string() + "'", m_tool.path().string() };
    }

    // Whether the opener has finished at least `runs` runs before the deadline.
    bool wait_for(int runs) const
    {
        // Polls every 20 ms until the deadline. Each finished run adds one newline, so two
        // completed runs count as 2 even if both finished between polls.
        for (auto until = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            auto marks = read_file(m_done);
            if (std::count(marks.begin(), marks.end(), '\n') >= runs)
                return true;
        }
        return false;
    }

    const FakeTool& tool() const { return m_tool; }

private:
    FakeTool m_tool;
    std::filesystem::path m_done;
};

std::string settings_with_root(const std::string& data_root)
{
    return "{\"provider\": \"codex\", \"dataRoot\": \"" + data_root + "\"}";
}

// Proves the opener was not started by an earlier call: one more call that does start it must
// be its first run.
void expect_not_started(const FakeOpener& opener)
{
    EXPECT_EQ(opener.tool().runs(), 0);
    // A fresh home without settings makes this call open its default folder and succeed. If an
    // earlier call had already started the opener, the count would be above 1 here.
    Home other;
    auto opened = open_data_root(other.app, opener.command());
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(opener.wait_for(1));
    EXPECT_EQ(opener.tool().runs(), 1);
    EXPECT_EQ(opener.tool().arguments(), std::vector<std::string> { *opened });
}

} // namespace

TEST(OpenDataRoot, CreatesAndOpensTheFolderOfTheSettingsOrTheDefaultOne)
{
    struct Case {
        const char* name;
        std::optional<std::string> settings; // nothing: no settings file
        std::string folder;                  // under the test folder; "@data": the default one
    };
    // Settings only count when they parse and name an accepted provider; codex and openrouter are
    // accepted here. In every other case the default folder is used and any dataRoot is ignored.
    // The "\\t" and "\\n" become JSON escapes, so the stored root starts with a tab and ends with
    // a newline.
    const Case cases[] = {
        { "no settings file", std::nullopt, "@data" },
        { "settings file broken", "{\"provider\": ", "@data" },
        { "settings without provider", "{\"dataRoot\": \"@root/ignored\"}", "@data" },
        { "provider not accepted", "{\"provider\": \"azure\", \"dataRoot\": \"@root/ignored\"}", "@data" },
        { "settings without a data root", "{\"provider\": \"openrouter\"}", "@data" },
        { "missing folder and parents", settings_with_root("@root/a/b/c"), "a/b/c" },
        { "existing folder", settings_with_root("@root/here"), "here" },
        { "chooser's trailing slash kept", settings_with_root("@root/picked/"), "picked/" },
        { "blanks trimmed", settings_with_root(" \\t@root/spaced dir \\n"), "spaced dir" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        auto root = home.dir / "roots";
        std::filesystem::create_directories(root / "here");
        auto with_root = [&](std::string text) {
            // Replaces every "@root" (5 characters) with the case's root path, so one template can
            // hold several.
            for (size_t at; (at = text.find("@root")) != std::string::npos;)
                text.replace(at, 5, root.string());
            return text;
        };
        if (c.settings)
            home.store_settings(with_root(*c.settings));
        // For example, "a/b/c" expects <home>/roots/a/b/c. The trailing slash in "picked/" is
        // expected in both the result and the opener's argument.
        std::string expected = c.folder == "@data" ? (home.app_data() / "data").string() : (root / c.folder).string();
        FakeOpener opener(home.dir.path());

        auto opened = open_data_root(home.app, opener.command());
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, expected);
        EXPECT_TRUE(std::filesystem::is_directory(expected));
        ASSERT_TRUE(opener.wait_for(1)) << "the opener did not run";
        EXPECT_EQ(opener.tool().runs(), 1);
        EXPECT_EQ(opener.tool().arguments(), std::vector<std::string> { expected });
        // Falling back to the default must not create a settings file.
        if (!c.settings) {
            EXPECT_FALSE(std::filesystem::exists(home.app_data() / "desktop-settings.json"))
                << "opening wrote settings";
        }
    }
}

// A relative root is made against the working folder. When it starts with '-', the opener gets it
// with "./" in front, so "-rf" reaches the tool as "./-rf" and cannot be read as an option. The
// returned value stays unprefixed, and "in-between/-x" passes unchanged because only the first
// character matters.
TEST(OpenDataRoot, HandsARelativeFolderThatLooksLikeAnOptionOverAsAPath)
{
    TempDir cwd;
    // The working folder is switched for relative roots and set back at the end.
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    struct Case {
        const char* data_root;
        const char* argument;
    };
    for (const Case& c : { Case { "-rf", "./-rf" }, Case { "--", "./--" }, Case { "-", "./-" },
             Case { "plain", "plain" }, Case { "in-between/-x", "in-between/-x" } }) {
        SCOPED_TRACE(c.data_root);
        Home home;
        home.store_settings(settings_with_root(c.data_root));
        FakeOpener opener(home.dir.path());

        auto opened = open_data_root(home.app, opener.command());
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, c.data_root);
        EXPECT_TRUE(std::filesystem::is_directory(cwd / c.data_root));
        ASSERT_TRUE(opener.wait_for(1));
        EXPECT_EQ(opener.tool().arguments(), std::vector<std::string> { c.argument });
    }
    std::filesystem::current_path(saved);
}

TEST(OpenDataRoot, AFolderThatCannotBeMadeIsTheSystemsErrorTextAndStartsNothing)
{
    struct Case {
        const char* name;
        std::string below_file; // appended to the path of a regular file
    };
    // A regular file at the root, or on the way to it, makes folder creation fail with ENOTDIR.
    // The file must keep its contents.
    for (const Case& c : { Case { "a regular file in its place", "" }, Case { "a path through a file", "/sub" } }) {
        SCOPED_TRACE(c.name);
        Home home;
        auto file = home.dir / "file";
        write_file(file, "keep me");
        home.store_settings(settings_with_root(file.string() + c.below_file));
        FakeOpener opener(home.dir.path());

        auto opened = open_data_root(home.app, opener.command());
        ASSERT_FALSE(opened) << "opened " << *opened;
        EXPECT_EQ(opened.error(), std::strerror(ENOTDIR));
        EXPECT_EQ(read_file(file), "keep me");
        expect_not_started(opener);
    }
}

TEST(OpenDataRoot, AnOpenerThatCannotStartIsTheSystemsErrorText)
{
    Home home;
    write_file(home.dir / "not-a-program", "#!/bin/sh\n");
    struct Case {
        const char* name;
        std::vector<std::string> opener;
        int error;
    };
    // An empty command fails like a missing program. A file without the execute bit gives EACCES
    // even with a shebang.
    const Case cases[] = {
        { "missing", { (home.dir / "missing").string() }, ENOENT },
        { "not executable", { (home.dir / "not-a-program").string(), "open" }, EACCES },
        { "bare name not on the search path", { "quorvin-no-such-opener", "open" }, ENOENT },
        { "no command at all", {}, ENOENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open_data_root(home.app, c.opener);
        ASSERT_FALSE(opened) << "opened " << *opened;
        EXPECT_EQ(opened.error(), std::strerror(c.error));
    }
    // The folder is made before the opener is tried.
    EXPECT_TRUE(std::filesystem::is_directory(home.app_data() / "data"));
}

TEST(OpenDataRoot, WithoutAHomeFolderFailsAndTouchesNothing)
{
    TempDir dir;
    // A missing home folder leaves no place for settings or the default root.
    webshell::App app("app.quorvin.desktop", webshell::Directories { std::nullopt, dir / "resources" });
    FakeOpener opener(dir.path());
    auto opened = open_data_root(app, opener.command());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "unknown path");
    expect_not_started(opener);
}
