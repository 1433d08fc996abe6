/*
 * Turns interactive lines into words, and the words after a command's name into add or find
 * requests. split_line tokenizes. parse_options walks the words getopt-style and passes each
 * option to a handler. parse_add and parse_find fill their request through that handler, then
 * require both account and service. Failure messages name options but never their values.
 */
#include "command_line.hpp"

#include <functional>

namespace quorvin::keychain_tool {

std::optional<std::vector<std::string>> split_line(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // A backslash escapes the next character even inside quotes; a trailing backslash falls
        // through to the last branch and is kept literally.
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            in_word = true;
        } else if (c == '"') {
            // Quotes only toggle the mode and still mark a word, so "" gives an empty word and
            // ab"c d" gives the single word "abc d".
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (in_word)
                words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (in_word)
        words.push_back(std::move(word));
    return words;
}

namespace {

// getopt's rules for the few options we know: flags may be grouped ("-Uw"), and an option's
// value is the rest of its word or else the next word.
using Handler = std::function<void(char option, const std::string* value)>;

Result<void> parse_options(const std::vector<std::string>& words, std::string_view with_value,
    std::string_view flags, const Handler& handle)
{
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Bare words and a lone "-" are rejected, because every word must carry options.
        if (word.size() < 2 || word[0] != '-')
            return failure("unexpected argument");
        for (size_t k = 1; k < word.size(); ++k) {
            char option = word[k];
            // A flag consumes only its own letter, so grouped flags such as "-UU" are handled one
            // letter at a time.
            if (flags.find(option) != std::string_view::npos) {
                handle(option, nullptr);
                continue;
            }
            if (with_value.find(option) == std::string_view::npos)
                return failure(std::string("unsupported option -") + option);
            std::string value;
            // For "-Uwsecret", U is a flag and w takes "secret"; for "-w secret", the value comes
            // from the next word, which is then skipped.
            if (k + 1 < word.size())
                value = word.substr(k + 1);
            else if (i + 1 < words.size())
                value = words[++i];
            else
                return failure(std::string("option -") + option + " needs a value");
            handle(option, &value);
            // The value used up the rest of this word, so no more option letters remain in it.
            break;
        }
    }
    return {};
}

Result<void> require_address(bool has_account, bool has_service)
{
    if (!has_account || !has_service)
        return failure("both -a account and -s service are needed");
    return {};
}

} // namespace

Result<AddRequest> parse_add(const std::vector<std::string>& options)
{
    AddRequest request;
    bool account = false, service = false, password = false, label = false;
    // The handler dereferences value only for the letters in "aslw", and parse_options always
    // supplies a value for those; when an option repeats, the last value wins.
    auto parsed = parse_options(options, "aslw", "U", [&](char option, const std::string* value) {
        switch (option) {
        case 'a': request.address.account = *value; account = true; break;
        case 's': request.address.service = *value; service = true; break;
        case 'l': request.label = *value; label = true; break;
        case 'w': request.password = *value; password = true; break;
        case 'U': request.update = true; break;
        }
    });
    if (!parsed)
        return failure(parsed.error());
    if (auto checked = require_address(account, service); !checked)
        return failure(checked.error());
    // Without -w the real tool would prompt on the terminal; a stand-in has nobody to ask.
    if (!password)
        return failure("the password must be given with -w");
    // Without -l, the label defaults to the service name.
    if (!label)
        request.label = request.address.service;
    return request;
}

Result<FindRequest> parse_find(const std::vector<std::string>& options)
{
    FindRequest request;
    bool account = false, service = false;
    // For find, -w is a flag that asks for the password to be printed; it takes no value.
    auto parsed = parse_options(options, "as", "w", [&](char option, const std::string* value) {
        switch (option) {
        case 'a': request.address.account = *value; account = true; break;
        case 's': request.address.service = *value; service = true; break;
        case 'w': request.print_password = true; break;
        }
    });
    if (!parsed)
        return failure(parsed.error());
    if (auto checked = require_address(account, service); !checked)
        return failure(checked.error());
    return request;
}

} // namespace quorvin::keychain_tool
