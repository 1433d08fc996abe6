/*
 * Starts the shipped server script under the system node from a temporary folder, on a free
 * loopback port and with a chosen environment. It then fetches the page, the JSON facts and other
 * paths over HTTP. The tests check that handed-over values appear escaped and that the key never
 * appears in the page, the facts or the record the script writes. They also check that the script
 * writes only runtime.json into the data root, and nothing at all when that root is empty.
 */
#include "http_get.hpp"
#include "process/process.hpp"
#include "runtime/readiness.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvin;
using namespace quorvin::testing;

namespace {

// Every file below a folder, as paths relative to it.
std::vector<std::string> files_below(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Sorting makes the comparison independent of the order the directory iterator yields entries.
    std::sort(files.begin(), files.end());
    return files;
}

// The shipped script, run by the system's node from a folder of its own, as the shell runs it.
class ServedRuntime {
public:
    // The ScopedEnv guards are locals of this constructor, so the variables come back as soon as
    // it returns, after the child has been spawned.
    explicit ServedRuntime(std::vector<std::pair<std::string, std::string>> environment)
    {
        // Only what the test hands over may reach the runtime.
        ScopedEnv no_cli("CODEX_CLI_PATH", nullptr), no_model("CODEX_MODEL", nullptr),
            no_key("OPENROUTER_API_KEY", nullptr), no_default("OPENROUTER_DEFAULT_MODEL", nullptr);
        std::filesystem::create_directories(app_dir());
        // Copying the script into a fresh app folder means anything it wrote beside itself would
        // show up under root() and fail the files_below checks.
        std::filesystem::copy_file(QUORVIN_RUNTIME_SERVER, app_dir() / "server.js");
        auto port = free_loopback_port();
        EXPECT_TRUE(port);
        // A failed port lookup leaves port 0, so the wait and requests fail with reported errors
        // instead of crashing.
        m_port = port.value_or(0);
        // PORT and HOSTNAME are placed ahead of the test's own entries.
        environment.insert(environment.begin(), { { "PORT", std::to_string(m_port) }, { "HOSTNAME", "127.0.0.1" } });
        auto child = spawn(QUORVIN_NODE, { (app_dir() / "server.js").string() },
            { .working_directory = app_dir(), .environment = environment, .stderr_mode = Output::inherit,
                .lifetime = Lifetime::die_with_parent });
        EXPECT_TRUE(child) << (child ? "" : child.error());
        if (child)
            m_child = std::move(*child);
        // Thirty seconds allows for node's start-up. On failure the error is reported but the
        // object is still built, so the test goes on to its own checks.
        auto ready = wait_for_runtime(m_port, { .deadline = std::chrono::seconds(30) });
        EXPECT_TRUE(ready) << (ready ? "" : ready.error());
    }

    std::filesystem::path app_dir() const { return m_dir / "app"; }
    const std::filesystem::path& root() const { return m_dir.path(); }
    HttpAnswer get(const std::string& target) const
    {
        auto answer = http_get(m_port, target);
        EXPECT_TRUE(answer) << (answer ? "" : answer.error());
        // A failed request yields a default HttpAnswer, so status checks fail after the error has
        // already been reported.
        return answer.value_or(HttpAnswer {});
    }

private:
    // Members are destroyed in reverse order, so m_child goes before the folder the child runs
    // from.
    TempDir m_dir;
    uint16_t m_port = 0;
    Child m_child;
};

} // namespace

TEST(RuntimeServer, ThePageAndTheFactsShowWhatTheShellHandedOverAndNeverTheKey)
{
    const std::string key = "sk-or-v1-0123456789abcdef-SECRET";
    TempDir places;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> environment;
        nlohmann::json facts;
        std::vector<std::string> shown; // as they must appear in the page, escaped
    };
    // The first two cases share this folder. Each case removes its data root at the end, so the
    // next one finds it empty.
    auto data = (places / "data").string();
    // A folder name made of markup and quote characters, to check that the data root is escaped in
    // the page.
    auto odd_data = (places / "<b>&\"quoted\" 'x'").string();
    // The third case expects every <, >, &, " and ' as a decimal character reference. Its
    // data-root text is checked only from the escaped folder name on, because the temporary path
    // before it varies.
    std::vector<Case> cases = {
        { "codex",
            { { "QUORVIN_DESKTOP_DATA_ROOT", data }, { "LLM_PROVIDER", "codex" }, { "CODEX_CLI_PATH", "/opt/codex" },
                { "CODEX_MODEL", "gpt-5.5" } },
            { { "provider", "codex" }, { "model", "gpt-5.5" }, { "codexCliPath", "/opt/codex" }, { "dataRoot", data },
                { "openrouterKeyProvided", false } },
            { "<code>codex</code>", "<code>gpt-5.5</code>", "<code>/opt/codex</code>", "<code>" + data + "</code>",
                "<code>no</code>" } },
        { "openrouter with a key",
            { { "QUORVIN_DESKTOP_DATA_ROOT", data }, { "LLM_PROVIDER", "openrouter" },
                { "OPENROUTER_DEFAULT_MODEL", "inclusionai/ring-2.6-1t:free" }, { "OPENROUTER_API_KEY", key } },
            { { "provider", "openrouter" }, { "model", "inclusionai/ring-2.6-1t:free" }, { "codexCliPath", "" },
                { "dataRoot", data }, { "openrouterKeyProvided", true } },
            { "<code>openrouter</code>", "<code>inclusionai/ring-2.6-1t:free</code>", "<code>yes</code>" } },
        { "values that are markup",
            { { "QUORVIN_DESKTOP_DATA_ROOT", odd_data }, { "LLM_PROVIDER", "codex" },
                { "CODEX_CLI_PATH", "/bin/<img src=x onerror=alert(1)>" }, { "CODEX_MODEL", "<script>alert(1)</script>" } },
            { { "provider", "codex" }, { "model", "<script>alert(1)</script>" },
                { "codexCliPath", "/bin/<img src=x onerror=alert(1)>" }, { "dataRoot", odd_data },
                { "openrouterKeyProvided", false } },
            { "<code>&#60;script&#62;alert(1)&#60;/script&#62;</code>", "<code>/bin/&#60;img src=x onerror=alert(1)&#62;</code>",
                "&#60;b&#62;&#38;&#34;quoted&#34; &#39;x&#39;</code>" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServedRuntime runtime(c.environment);
        // The desktop page must be HTML and carry a theme value from the built-in page.
        auto page = runtime.get("/?desktop=1");
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.head.find("text/html"), std::string::npos);
        EXPECT_NE(page.body.find("Quorvin Workspace"), std::string::npos);
        EXPECT_NE(page.body.find("--signal: #69d4b2"), std::string::npos) << "the built-in page's theme";
        for (const auto& text : c.shown)
            EXPECT_NE(page.body.find(text), std::string::npos) << text;
        // No raw markup from the values and no part of the key may reach the page.
        EXPECT_EQ(page.body.find("<script>alert"), std::string::npos);
        EXPECT_EQ(page.body.find("<img"), std::string::npos);
        EXPECT_EQ(page.body.find("SECRET"), std::string::npos);

        auto facts = runtime.get("/api/desktop-environment");
        EXPECT_EQ(facts.status, 200);
        // Parsing without exceptions turns a non-JSON body into a discarded value, so the
        // comparison fails instead of throwing.
        EXPECT_EQ(nlohmann::json::parse(facts.body, nullptr, false), c.facts);
        EXPECT_EQ(runtime.get("/elsewhere").status, 404);
        // The root path without the query also answers 200.
        EXPECT_EQ(runtime.get("/").status, 200);

        // What it wrote stays in the data root, and the key is in none of it.
        EXPECT_EQ(files_below(runtime.root()), std::vector<std::string> { "app/server.js" });
        // The data root is read from the expected facts, which hold the same path passed in the
        // environment.
        auto root = c.facts["dataRoot"].get<std::string>();
        EXPECT_EQ(files_below(root), std::vector<std::string> { "runtime.json" });
        auto record = nlohmann::json::parse(read_file(std::filesystem::path(root) / "runtime.json"), nullptr, false);
        EXPECT_TRUE(record.is_object() && record.contains("startedAt"));
        // The raw file text is searched as well, not only its parsed fields.
        EXPECT_EQ(read_file(std::filesystem::path(root) / "runtime.json").find("SECRET"), std::string::npos);
        std::filesystem::remove_all(root);
    }
}

TEST(RuntimeServer, WithoutADataRootItWritesNothing)
{
    // An empty data root is passed explicitly rather than left out.
    ServedRuntime runtime({ { "QUORVIN_DESKTOP_DATA_ROOT", "" }, { "LLM_PROVIDER", "codex" } });
    auto facts = runtime.get("/api/desktop-environment");
    EXPECT_EQ(nlohmann::json::parse(facts.body, nullptr, false)["dataRoot"], "");
    // The page shows "not set" in place of the missing data root.
    EXPECT_NE(runtime.get("/?desktop=1").body.find("not set"), std::string::npos);
    EXPECT_EQ(files_below(runtime.root()), std::vector<std::string> { "app/server.js" });
}
