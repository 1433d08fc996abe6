/*
 * Tests the settings layer above the JSON reader. read_settings reads desktop-settings.json from
 * the app's folder under the home directory, parses it and normalises the record, and
 * default_settings gives the normalised defaults without reading anything. normalize_settings
 * trims and lower-cases the provider, accepts only codex and openrouter (blank means codex), trims
 * the other texts, and fills provider defaults for model and CLI path. It also fills the data root
 * from the app folder and drops the API key. The fixture builds a webshell::App over two temporary
 * directories, so every expected path can be worked out here.
 */
#include "settings/settings.hpp"

#include "temp_dir.hpp"
#include "webshell/app.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvin {
namespace {

using std::nullopt;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Names the app's folder under Library/Application Support.
constexpr const char* identifier = "app.quorvin.desktop";

class SettingsFile : public ::testing::Test {
protected:
    TempDir m_home;
    TempDir m_resources;
    // Members are built in declaration order, so both temporary directories exist before the app
    // is given their paths.
    webshell::App m_app { identifier, webshell::Directories { m_home.path(), m_resources.path() } };

    std::filesystem::path folder() const { return m_home / "Library/Application Support" / identifier; }
    std::filesystem::path file() const { return folder() / "desktop-settings.json"; }
    std::string data_root() const { return (folder() / "data").string(); }
    // The normalised defaults for codex: model gpt-5.5, CLI path "codex", data root inside the app
    // folder and no key.
    DesktopAgentSettings defaults() const { return { "codex", "gpt-5.5", "codex", data_root(), nullopt }; }
};

TEST_F(SettingsFile, WithoutAFileGivesTheDefaultsAndCreatesNothing)
{
    auto settings = read_settings(m_app);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(*settings, defaults());
    // Reading without a file must not create the folder or file: the home directory stays empty.
    EXPECT_TRUE(std::filesystem::is_empty(m_home.path()));

    auto plain = default_settings(m_app);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, defaults());
    EXPECT_TRUE(std::filesystem::is_empty(m_home.path()));
}

struct FileCase {
    std::string name;
    std::string text;
    std::optional<DesktopAgentSettings> expected; // a missing data root stands for the default
    std::string message;
};

TEST_F(SettingsFile, ReadsNormalisesOrRefusesWhatTheFileHolds)
{
    // The two normalised shapes that valid rows reach. Both use CLI path "codex", and each
    // provider has its own default model.
    const DesktopAgentSettings codex { "codex", "gpt-5.5", "codex", nullopt, nullopt };
    const DesktopAgentSettings openrouter { "openrouter", "inclusionai/ring-2.6-1t:free", "codex", nullopt, nullopt };
    // JSON faults carry the reader's message behind a fixed prefix. An unknown provider is named
    // trimmed and lower-cased. The \xFF byte after a valid object gives the system text for
    // EILSEQ, not a JSON message.
    const std::vector<FileCase> cases = {
        { "provider alone, mixed case with blanks", R"({"provider":"  OpenRouter "})", openrouter, "" },
        { "empty provider", R"({"provider":""})", codex, "" },
        { "blank model and null path", R"({"provider":"codex","model":"   ","codexCliPath":null})", codex, "" },
        { "texts trimmed, data root otherwise untouched",
            "{\"provider\":\"codex\",\"model\":\" m \\t\",\"codexCliPath\":\"\xC2\xA0/bin/codex\",\"dataRoot\":\" ~/rel \"}",
            DesktopAgentSettings { "codex", "m", "/bin/codex", "~/rel", nullopt }, "" },
        { "openrouter keeps a given model", R"({"provider":"openrouter","model":"x/y"})",
            DesktopAgentSettings { "openrouter", "x/y", "codex", nullopt, nullopt }, "" },
        { "unknown provider", R"({"provider":" Azure "})", nullopt, "unsupported desktop provider: azure" },
        { "extra key holding an array", R"({"provider":"codex","extra":[1,[2],{"model":3}]})", codex, "" },
        { "stored key read and dropped", R"({"provider":"openrouter","openrouterApiKey":"sk-or-v1-stored"})",
            openrouter, "" },
        { "array of provider and three nulls", R"(["openrouter",null,null,null])", openrouter, "" },
        { "array of the provider alone", R"(["openrouter"])", nullopt,
            "Invalid desktop settings JSON: invalid length 1, expected an array of 4 or 5 values at line 1 column 14" },
        { "no provider", "{\"model\":\"m\"}\n", nullopt,
            "Invalid desktop settings JSON: missing field `provider` at line 1 column 13" },
        { "model twice", "{\"provider\":\"codex\",\n\"model\":\"a\",\n\"model\":\"b\"}", nullopt,
            "Invalid desktop settings JSON: duplicate field `model` at line 3 column 7" },
        { "empty file", "", nullopt, "Invalid desktop settings JSON: unexpected end of input at line 1 column 0" },
        { "not JSON", "provider=codex", nullopt, "Invalid desktop settings JSON: invalid literal at line 1 column 1" },
        { "fault next to a stored key", R"({"openrouterApiKey":"sk-or-v1-stored","provider":7})", nullopt,
            "Invalid desktop settings JSON: invalid type for field `provider`: expected a string, found a number"
            " at line 1 column 50" },
        { "bytes that are not UTF-8", "{\"provider\":\"codex\"}\xFF", nullopt, std::strerror(EILSEQ) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Every row overwrites the same file before reading it.
        write_file(file(), row.text);
        auto settings = read_settings(m_app);
        if (row.expected) {
            ASSERT_TRUE(settings) << settings.error();
            auto expected = *row.expected;
            // Rows leave the data root unset, and the expected value is the folder's data path.
            if (!expected.data_root)
                expected.data_root = data_root();
            EXPECT_EQ(*settings, expected);
        } else {
            ASSERT_FALSE(settings);
            EXPECT_EQ(settings.error(), row.message);
        }
        // Reading must leave the file's bytes unchanged, including a stored key, so the key is
        // dropped only from the returned record.
        EXPECT_EQ(read_file(file()), row.text) << "reading changed the file";
    }
}

TEST_F(SettingsFile, SomethingUnreadableInThePlaceOfTheFileGivesTheSystemsText)
{
    // make puts something at the settings path that exists but cannot be read as a file.
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        { "a folder", [](const auto& path) { std::filesystem::create_directories(path); }, std::strerror(EISDIR) },
        // Reading address 0 of one's own memory fails even for root.
        { "a file that fails to read",
            [](const auto& path) { std::filesystem::create_symlink("/proc/self/mem", path); }, std::strerror(EIO) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The folder is created on every row because the cleanup below removes only the settings
        // path.
        std::filesystem::create_directories(folder());
        row.make(file());
        auto settings = read_settings(m_app);
        ASSERT_FALSE(settings);
        EXPECT_EQ(settings.error(), row.message);
        // Clears the path so the next row's make can create its own entry there.
        std::filesystem::remove_all(file());
    }
}

TEST_F(SettingsFile, AFileThatCannotEvenBeLookedAtCountsAsNone)
{
    std::filesystem::create_directories(folder());
    // A symlink whose target does not exist: reading treats it as no file and returns the
    // defaults.
    std::filesystem::create_symlink(m_home / "nowhere", file());
    auto settings = read_settings(m_app);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(*settings, defaults());
    // Reading must not create the link's target.
    EXPECT_FALSE(std::filesystem::exists(m_home / "nowhere"));
}

TEST(SettingsWithoutHome, ReadingFailsButNormalisingLeavesTheDataRootUnset)
{
    TempDir resources;
    webshell::App app(identifier, webshell::Directories { std::nullopt, resources.path() });
    // Without a home directory the app folder is unknown, and both reading and defaults pass that
    // error on.
    EXPECT_EQ(app_data_dir(app).error(), "unknown path");
    EXPECT_EQ(read_settings(app).error(), "unknown path");
    EXPECT_EQ(default_settings(app).error(), "unknown path");

    // Normalising needs no folder: the data root stays unset while the model and path defaults are
    // filled and the key is dropped.
    auto normal = normalize_settings(app, { "codex", nullopt, nullopt, nullopt, "k" });
    ASSERT_TRUE(normal) << normal.error();
    EXPECT_EQ(*normal, (DesktopAgentSettings { "codex", "gpt-5.5", "codex", nullopt, nullopt }));
}

struct NormalCase {
    std::string name;
    DesktopAgentSettings input;
    std::optional<DesktopAgentSettings> expected; // the data root of a row is filled in below
    std::string message;
};

TEST_F(SettingsFile, NormalisationFollowsTheProviderAndTrimsEveryText)
{
    // Trimming also strips multi-byte Unicode blanks and trailing line feeds. Blank-only texts
    // count as absent, and an empty path becomes "codex". Only the ends are trimmed, so "codex 2"
    // keeps its inner word and is refused. Lower-casing covers non-ASCII letters too.
    const std::vector<NormalCase> cases = {
        { "codex in capitals", { "CODEX", nullopt, nullopt, nullopt, nullopt },
            DesktopAgentSettings { "codex", "gpt-5.5", "codex", nullopt, nullopt }, "" },
        { "openrouter with a tab and the key", { "Openrouter\t", nullopt, "", nullopt, "sk-1" },
            DesktopAgentSettings { "openrouter", "inclusionai/ring-2.6-1t:free", "codex", nullopt, nullopt }, "" },
        { "blanks of every kind", { "\xE3\x80\x80openrouter\n", "\xC2\xA0m\xE2\x80\xA8", " p ", "\t/d ", nullopt },
            DesktopAgentSettings { "openrouter", "m", "p", "/d", nullopt }, "" },
        { "only blanks everywhere", { " ", " ", "\n", "\t", " " },
            DesktopAgentSettings { "codex", "gpt-5.5", "codex", nullopt, nullopt }, "" },
        { "provider anthropic", { " Anthropic ", "m", nullopt, nullopt, nullopt }, nullopt,
            "unsupported desktop provider: anthropic" },
        { "provider lower-cased in full", { "\xC3\x89TAT", nullopt, nullopt, nullopt, nullopt }, nullopt,
            "unsupported desktop provider: \xC3\xA9tat" },
        { "provider codex with a word after it", { "codex 2", nullopt, nullopt, nullopt, nullopt }, nullopt,
            "unsupported desktop provider: codex 2" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto normal = normalize_settings(m_app, row.input);
        if (!row.expected) {
            ASSERT_FALSE(normal);
            EXPECT_EQ(normal.error(), row.message);
            continue;
        }
        ASSERT_TRUE(normal) << normal.error();
        auto expected = *row.expected;
        if (!expected.data_root)
            expected.data_root = data_root();
        EXPECT_EQ(*normal, expected);
    }
}

// model_for and codex_cli_path_for work on raw records. The provider is compared as written, so
// "OpenRouter" falls back to the codex model. A given model or path is returned unchanged.
TEST(DerivedValues, FallBackOnlyForRecordsThatWereNotNormalised)
{
    struct Case {
        DesktopAgentSettings settings;
        std::string model;
        std::string path;
    };
    const std::vector<Case> cases = {
        { { "OpenRouter", nullopt, nullopt, nullopt, nullopt }, "gpt-5.5", "codex" },
        { { "openrouter", nullopt, nullopt, nullopt, nullopt }, "inclusionai/ring-2.6-1t:free", "codex" },
        { { "codex", "m", "/bin/c", nullopt, nullopt }, "m", "/bin/c" },
        { { "openrouter", "x", nullopt, nullopt, nullopt }, "x", "codex" },
    };
    for (const auto& row : cases) {
        // "-" marks a record without a model in the trace.
        SCOPED_TRACE(row.settings.provider + "/" + row.settings.model.value_or("-"));
        EXPECT_EQ(model_for(row.settings), row.model);
        EXPECT_EQ(codex_cli_path_for(row.settings), row.path);
    }
}

} // namespace
} // namespace quorvin
