#include "process/process.hpp"
#include "settings/keychain.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

// Runs the keychain stand-in against the real Secret Service: the test runs inside a private
// D-Bus session with an unlocked gnome-keyring of its own.
namespace quorvin {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// The tool path is fixed at build time, and service is the shell's own item name.
const std::filesystem::path tool = QUORVIN_SECURITY_TOOL;
const std::string service(openrouter_service);

struct Answer {
    // -1 marks a run that could not start or did not exit normally.
    int code = -1;
    std::string out;
    std::string err;
};

Answer run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::string& input = {}, std::vector<std::pair<std::string, std::string>> environment = {})
{
    // Standard input is null when there is no input text, and both output streams are captured,
    // with a one-minute limit.
    auto completed = run(program, arguments,
        { .environment = std::move(environment), .stdin_mode = input.empty() ? Input::null : Input::text,
            .stdin_text = input, .stdout_mode = Output::capture, .stderr_mode = Output::capture },
        60s);
    if (!completed) {
        ADD_FAILURE() << program << ": " << completed.error();
        return {};
    }
    EXPECT_FALSE(completed->timed_out) << program << " did not end within a minute";
    // A child ended by a signal is reported with code -1.
    return { completed->status.exited ? completed->status.code : -1, completed->out, completed->err };
}

Answer security(const std::vector<std::string>& arguments, const std::string& input = {})
{
    return run_program(tool, arguments, input);
}

Answer secret_tool(const std::vector<std::string>& arguments, const std::string& input = {})
{
    return run_program("/usr/bin/secret-tool", arguments, input);
}

// A service name of its own per test, so the tests share the keyring without meeting.
std::string fresh_service()
{
    // The static counter makes each name unique within one run of the test program.
    static int count = 0;
    return "test.service." + std::to_string(++count);
}

bool one_line(const std::string& text)
{
    // True only for a single newline-terminated line: "a\n" passes, while "a\nb\n" and "a" do not.
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST(SecurityTool, AMissingItemExits44WithOneLineOnStandardError)
{
    // Both with -w and without it.
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "find-generic-password", "-a", "default", "-s", fresh_service(), "-w" },
             { "find-generic-password", "-a", "default", "-s", fresh_service() },
         }) {
        SCOPED_TRACE(arguments.size());
        auto answer = security(arguments);
        EXPECT_EQ(answer.code, 44);
        EXPECT_EQ(answer.out, "");
        EXPECT_TRUE(one_line(answer.err)) << answer.err;
    }
}

TEST(SecurityTool, InteractiveModeStoresQuotedWordsAndFindPrintsTheSecret)
{
    std::string name = fresh_service();
    // As the tool reads it, the -w word is "x\\y\"z é", so the stored secret is x\y"z é. The
    // quotes also keep the space inside the account name.
    auto added = security({ "-i" }, "add-generic-password -a \"an account\" -s " + name + " -w \"x\\\\y\\\"z \xC3\xA9\" -U\n");
    ASSERT_EQ(added.code, 0) << added.err;

    auto found = security({ "find-generic-password", "-a", "an account", "-s", name, "-w" });
    EXPECT_EQ(found.code, 0) << found.err;
    // find with -w prints the secret followed by one newline.
    EXPECT_EQ(found.out, "x\\y\"z \xC3\xA9\n");

    auto described = security({ "find-generic-password", "-a", "an account", "-s", name });
    EXPECT_EQ(described.code, 0) << described.err;
    // Without -w it describes the item, naming the service but never the secret.
    EXPECT_EQ(described.out.find("x\\y"), std::string::npos) << "the secret was printed without -w";
    EXPECT_NE(described.out.find(name), std::string::npos);
}

TEST(SecurityTool, InteractiveModeRunsWholeLinesOnlyAndEndsWithTheLastStatus)
{
    std::string name = fresh_service();
    std::string add = "add-generic-password -a a -s " + name + " -U -w ";
    // The input is add first, an empty line, then add second with no newline. That last line is
    // not whole, so it never runs and "first" stays stored, with exit status 0.
    auto answer = security({ "-i" }, add + "first\n\n" + add + "second");
    EXPECT_EQ(answer.code, 0) << answer.err;
    EXPECT_EQ(security({ "find-generic-password", "-a", "a", "-s", name, "-w" }).out, "first\n");

    // The add runs and stores "third", then the find for a fresh, missing service sets the final
    // status to 44.
    answer = security({ "-i" }, add + "third\nfind-generic-password -a a -s " + fresh_service() + "\n");
    EXPECT_EQ(answer.code, 44);
    EXPECT_EQ(security({ "find-generic-password", "-a", "a", "-s", name, "-w" }).out, "third\n");
}

TEST(SecurityTool, UpdatesOnlyWithTheUpdateFlag)
{
    std::string name = fresh_service();
    ASSERT_EQ(security({ "add-generic-password", "-a", "a", "-s", name, "-w", "one" }).code, 0);

    // A second add without -U is refused, and the stored value stays "one".
    auto refused = security({ "add-generic-password", "-a", "a", "-s", name, "-w", "two" });
    EXPECT_NE(refused.code, 0);
    EXPECT_TRUE(one_line(refused.err)) << refused.err;
    EXPECT_EQ(security({ "find-generic-password", "-a", "a", "-s", name, "-w" }).out, "one\n");

    // -Ua combines -U with -a.
    ASSERT_EQ(security({ "add-generic-password", "-Ua", "a", "-s", name, "-w", "three" }).code, 0);
    EXPECT_EQ(security({ "find-generic-password", "-a", "a", "-s", name, "-w" }).out, "three\n");
    // Replaced in place, not stored twice.
    auto listed = secret_tool({ "search", "--all", "service", name, "account", "a" });
    // Each stored item is listed with a "label = " line, and both streams are searched.
    std::string all = listed.out + listed.err;
    size_t items = 0;
    // at moves past each hit so the same one is not counted twice.
    for (size_t at = 0; (at = all.find("label = ", at)) != std::string::npos; ++at)
        ++items;
    EXPECT_EQ(items, 1u) << all;
}

TEST(SecurityTool, SharesItemsWithOtherSecretServiceClients)
{
    std::string theirs = fresh_service();
    ASSERT_EQ(secret_tool({ "store", "--label=theirs", "service", theirs, "account", "default" }, "from another client").code, 0);
    EXPECT_EQ(security({ "find-generic-password", "-a", "default", "-s", theirs, "-w" }).out, "from another client\n");
    ASSERT_EQ(security({ "add-generic-password", "-a", "default", "-s", theirs, "-w", "updated", "-U" }).code, 0);
    // secret-tool lookup prints without a trailing newline, unlike find with -w.
    EXPECT_EQ(secret_tool({ "lookup", "service", theirs, "account", "default" }).out, "updated");

    std::string ours = fresh_service();
    ASSERT_EQ(security({ "add-generic-password", "-a", "default", "-s", ours, "-w", "ours" }).code, 0);
    EXPECT_EQ(secret_tool({ "lookup", "service", ours, "account", "default" }).out, "ours");
}

TEST(SecurityTool, RefusesWhatItDoesNotSpeakWithoutRepeatingValues)
{
    // Rows are: no arguments, an unknown command, add without -s, add without -w, an unknown -T
    // option, -s with no value, and a stray extra word.
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "delete-generic-password", "-a", "a", "-s", "s" },
        { "add-generic-password", "-a", "a", "-w", "sk-secret-value" },
        { "add-generic-password", "-a", "a", "-s", "s" },
        { "add-generic-password", "-a", "a", "-s", "s", "-T", "/bin/x", "-w", "sk-secret-value" },
        { "find-generic-password", "-a", "a", "-s" },
        { "find-generic-password", "-s", "s", "extra" },
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0] + " ...");
        auto answer = security(arguments);
        EXPECT_EQ(answer.code, 2);
        EXPECT_TRUE(one_line(answer.err)) << answer.err;
        // A usage error must never echo the secret value.
        EXPECT_EQ(answer.err.find("sk-secret"), std::string::npos) << answer.err;
    }
    // An unterminated quote in -i mode is a usage error too.
    auto unterminated = security({ "-i" }, "add-generic-password -a a -s s -w \"sk-secret-value -U\n");
    EXPECT_EQ(unterminated.code, 2);
    EXPECT_EQ(unterminated.err.find("sk-secret"), std::string::npos) << unterminated.err;
}

TEST(SecurityTool, WithoutTheSecretServiceFailsWithOneLineThatIsNotNotFound)
{
    // The bus address points at a socket path that does not exist in a fresh folder.
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> no_bus = {
        { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string() },
    };
    for (const auto& arguments : std::vector<std::vector<std::string>> {
             { "find-generic-password", "-a", "default", "-s", service, "-w" },
             { "add-generic-password", "-a", "default", "-s", service, "-w", "sk-unreachable", "-U" },
         }) {
        SCOPED_TRACE(arguments[0]);
        auto answer = run_program(tool, arguments, {}, no_bus);
        EXPECT_NE(answer.code, 0);
        // Not 44, so an unreachable service is never mistaken for a missing item.
        EXPECT_NE(answer.code, 44);
        EXPECT_TRUE(one_line(answer.err)) << answer.err;
        EXPECT_EQ(answer.err.find("sk-unreachable"), std::string::npos) << answer.err;
    }
}

// The shell's own operations, end to end through the stand-in and the keyring. These share the
// shell's one item, so they run as one sequence.
TEST(KeychainThroughTheStandIn, StoreReadAndPresenceTestAgree)
{
    // Assumes the shell's item is absent when the sequence starts, and each later step depends on
    // the ones before it.
    EXPECT_FALSE(openrouter_key_configured(tool));
    auto none = read_openrouter_key(tool);
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, std::nullopt);

    for (std::string key : { " sk-or-v1-first \n", "sk \"quoted\" \\ back\\slash \xC3\xA9" }) {
        SCOPED_TRACE(key);
        auto stored = store_openrouter_key(tool, key);
        ASSERT_TRUE(stored) << stored.error();
        EXPECT_TRUE(openrouter_key_configured(tool));
        auto read = read_openrouter_key(tool);
        ASSERT_TRUE(read) << read.error();
        // The first key is trimmed when stored, while the second has no surrounding whitespace and
        // comes back unchanged, quotes and backslashes included.
        EXPECT_EQ(*read, key.front() == ' ' ? "sk-or-v1-first" : key);
    }

    // A blank key succeeds without touching the tool, so the previous key stays.
    ASSERT_TRUE(store_openrouter_key(tool, "  \t "));
    EXPECT_EQ(read_openrouter_key(tool).value(), "sk \"quoted\" \\ back\\slash \xC3\xA9") << "a blank key replaced the stored one";

    // An item with an empty secret is there, but holds no key.
    ASSERT_EQ(security({ "-i" }, "add-generic-password -a default -s " + service + " -w \"\" -U\n").code, 0);
    EXPECT_TRUE(openrouter_key_configured(tool));
    EXPECT_EQ(read_openrouter_key(tool).value(), std::nullopt);
}

TEST(KeychainThroughTheStandIn, AStoreThatCannotReachTheServiceFailsWithTheToolsText)
{
    TempDir dir;
    std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    // The variable is changed in this process only for the two calls and put back before the first
    // assertion, so a failing ASSERT cannot leave it changed.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    auto stored = store_openrouter_key(tool, "sk-or-v1-never-stored");
    bool configured = openrouter_key_configured(tool);
    setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);

    ASSERT_FALSE(stored);
    // The error is the tool's one line, starting with its name, with no line break and no part of
    // the key.
    EXPECT_TRUE(stored.error().starts_with("security: ")) << stored.error();
    EXPECT_EQ(stored.error().find('\n'), std::string::npos);
    EXPECT_EQ(stored.error().find("never-stored"), std::string::npos);
    EXPECT_FALSE(configured);
}

} // namespace
} // namespace quorvin
