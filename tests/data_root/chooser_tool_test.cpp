// The folder chooser tool as a user meets it: a real window on a private X server, closed or
// answered from outside the program the way a window manager or a keyboard would.
#include "data_root/data_root.hpp"
#include "process/process.hpp"
#include "temp_dir.hpp"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvin;
using quorvin::testing::TempDir;

namespace {

const std::filesystem::path chooser = QUORVIN_OSASCRIPT;
const std::filesystem::path xprobe = QUORVIN_XPROBE;
constexpr auto limit = std::chrono::seconds(60);
const std::string cancel_line = "execution error: User canceled. (-128)\n";

std::string script_for(const std::string& quoted_prompt)
{
    return "POSIX path of (choose folder with prompt \"" + quoted_prompt + "\")";
}

Completed run_chooser(const std::vector<std::string>& arguments, ProcessOptions options = {})
{
    options.stdout_mode = Output::capture;
    options.stderr_mode = Output::capture;
    auto done = run(chooser, arguments, options, limit);
    EXPECT_TRUE(done) << done.error();
    if (!done)
        return {};
    EXPECT_FALSE(done->timed_out) << "the chooser was still running";
    return *done;
}

Completed run_tool(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    auto done = run(program, arguments,
        { .stdout_mode = Output::capture, .stderr_mode = Output::capture, .lookup = Lookup::search_path }, limit);
    if (!done)
        return { .status = {}, .out = {}, .err = done.error() };
    return *done;
}

enum class Answer { close, choose };

// Finds the chooser's window by its title and answers it: a window manager's close request,
// or the folder typed into the location field and confirmed with Return.
void answer_chooser(const std::string& title, Answer answer, const std::filesystem::path& folder = {})
{
    auto found = run_tool(xprobe, { "wait", title, "30" });
    ASSERT_TRUE(found.status.success()) << "no window titled " << title << ": " << found.err;
    std::string window = found.out.substr(0, found.out.find('\n'));
    Completed sent;
    if (answer == Answer::close)
        sent = run_tool(xprobe, { "close", window });
    else {
        // "type" takes every word after it as text, so Return goes in a second call.
        sent = run_tool("xdotool", { "windowfocus", "--sync", window, "key", "ctrl+l", "type", folder.string() + "/" });
        if (sent.status.success())
            sent = run_tool("xdotool", { "key", "Return" });
    }
    EXPECT_TRUE(sent.status.success()) << sent.err;
}

// A folder of its own, empty, so the location field has nothing to complete when it is typed.
std::filesystem::path fresh_folder(const TempDir& dir, const std::string& name)
{
    auto folder = dir / name;
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(ChooserTool, UnderstandsNothingButChoosingAFolder)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { "no arguments", {} },
        { "no script", { "-e" } },
        { "another option", { "-s", script_for("Pick") } },
        { "two scripts", { "-e", script_for("Pick"), "-e", "beep" } },
        { "another script", { "-e", "display dialog \"Pick\"" } },
        { "a path of no folder", { "-e", "choose folder with prompt \"Pick\"" } },
        { "prompt not closed", { "-e", "POSIX path of (choose folder with prompt \"Pick)" } },
        { "something after the call", { "-e", script_for("Pick") + " & \"x\"" } },
        { "unknown escape", { "-e", script_for("Pick \\q") } },
        { "prompt not a string", { "-e", "POSIX path of (choose folder with prompt Pick)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = run_chooser(c.arguments);
        EXPECT_EQ(done.status.code, 1);
        EXPECT_TRUE(done.status.exited);
        EXPECT_EQ(done.out, "");
        EXPECT_TRUE(done.err.starts_with("osascript: ")) << done.err;
        EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 1) << done.err;
        EXPECT_TRUE(done.err.ends_with("\n")) << done.err;
    }
}

TEST(ChooserTool, WithoutADisplayFailsAtOnce)
{
    for (const char* display : { "", ":9999" }) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        auto done = run_chooser({ "-e", script_for("Pick") }, { .environment = { { "DISPLAY", display } } });
        EXPECT_TRUE(done.status.exited);
        EXPECT_EQ(done.status.code, 1);
        EXPECT_EQ(done.out, "");
        EXPECT_EQ(done.err, "osascript: cannot open display\n");
    }
}

TEST(ChooserTool, ClosingTheWindowTitledWithThePromptIsACancel)
{
    // The script's string escapes are undone in the title.
    auto chooser_run = std::async(std::launch::async,
        [] { return run_chooser({ "-e", script_for("Pick \\\"the\\\" data \\\\ folder") }); });
    answer_chooser("Pick \"the\" data \\ folder", Answer::close);
    auto done = chooser_run.get();
    EXPECT_TRUE(done.status.exited);
    EXPECT_EQ(done.status.code, 1);
    EXPECT_EQ(done.out, "");
    EXPECT_TRUE(done.err.ends_with(cancel_line)) << done.err;
}

TEST(ChooserTool, AChosenFolderIsPrintedWithASlashAndALineFeed)
{
    TempDir dir;
    auto folder = fresh_folder(dir, "Quorvin data.1");
    auto chooser_run = std::async(std::launch::async, [] { return run_chooser({ "-e", script_for("Pick") }); });
    answer_chooser("Pick", Answer::choose, folder);
    auto done = chooser_run.get();
    EXPECT_TRUE(done.status.success()) << done.err;
    EXPECT_EQ(done.out, folder.string() + "/\n");
}

TEST(ChooserTool, SelectDataRootGetsTheChosenFolderOrNothing)
{
    TempDir dir;
    struct Case {
        const char* name;
        Answer answer;
        std::optional<std::string> folder; // created and typed in when choosing
    };
    const Case cases[] = {
        { "closed", Answer::close, std::nullopt },
        { "chosen", Answer::choose, "chosen-root" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path folder = c.folder ? fresh_folder(dir, *c.folder) : std::filesystem::path();
        // select_data_root waits as long as the user does, so it gets its own thread and the
        // test gives up on it after the limit; the chooser then dies with the X server.
        auto selected = std::make_shared<std::promise<Result<std::optional<std::string>>>>();
        auto answer = selected->get_future();
        std::thread([selected] { selected->set_value(select_data_root(chooser)); }).detach();
        answer_chooser("Select Quorvin data root", c.answer, folder);
        ASSERT_EQ(answer.wait_for(limit), std::future_status::ready) << "select_data_root did not return";
        auto got = answer.get();
        ASSERT_TRUE(got) << got.error();
        if (c.folder)
            EXPECT_EQ(*got, folder.string() + "/");
        else
            EXPECT_EQ(*got, std::nullopt);
    }
}
