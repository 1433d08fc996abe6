/*
 * Pins the JSON text of a DesktopAgentStatus by comparing to_json(...).dump() with whole expected
 * strings, so key order, key spelling, null for empty optionals and escaping are all checked at
 * once.
 */
#include "status/status.hpp"

#include <gtest/gtest.h>

namespace quorvin {
namespace {

TEST(DesktopAgentStatusJson, KeysComeInFieldOrderWithNullForAbsentValues)
{
    struct Case {
        std::string name;
        DesktopAgentStatus status;
        std::string text;
    };
    // The first row leaves the URL and version empty and expects null for both; the second fills
    // every field and expects the quote and newline escaped while multi-byte UTF-8 bytes stay raw.
    const std::vector<Case> cases = {
        { "absent URL and version",
            { "codex", "Codex CLI", "gpt-5.5", false, false, std::nullopt, "Codex CLI ready.", std::nullopt, "/d",
                "/s", "codex", false },
            R"({"provider":"codex","label":"Codex CLI","model":"gpt-5.5","ready":false,"runtimeReady":false,)"
            R"("runtimeUrl":null,"detail":"Codex CLI ready.","version":null,"dataRoot":"/d","settingsPath":"/s",)"
            R"("codexCliPath":"codex","openrouterKeyConfigured":false})" },
        { "every value present, text written as it is",
            { "openrouter", "OpenRouter", "a/b:free", true, true, "http://127.0.0.1:9/?desktop=1",
                "say \"h\xC3\xA9\"\n", "v1", "/D\xC3\xA9p\xC3\xB4t", "/s.json", "/opt/codex", true },
            R"({"provider":"openrouter","label":"OpenRouter","model":"a/b:free","ready":true,"runtimeReady":true,)"
            R"("runtimeUrl":"http://127.0.0.1:9/?desktop=1","detail":"say \"h)" "\xC3\xA9" R"(\"\n","version":"v1",)"
            R"("dataRoot":"/D)" "\xC3\xA9p\xC3\xB4t" R"(","settingsPath":"/s.json","codexCliPath":"/opt/codex",)"
            R"("openrouterKeyConfigured":true})" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // dump() without an indent writes no spaces after colons or commas, which the expected
        // texts match byte for byte.
        EXPECT_EQ(to_json(row.status).dump(), row.text);
    }
}

} // namespace
} // namespace quorvin
