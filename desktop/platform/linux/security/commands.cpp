/*
 * Dispatches a word list to the add or find command and maps each outcome to an exit status; in
 * interactive mode it runs each complete line of standard input in turn. Each command parses its
 * options, calls the Secret Service layer, and reports any problem as one line on standard error.
 */
#include "commands.hpp"

#include "command_line.hpp"
#include "secret_items.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string_view>

namespace quorvin::keychain_tool {

namespace {

// Every message is one line on standard error and names no value that came in: the password
// travels in the same words.
int complain(int status, std::string_view message)
{
    // The precision argument bounds the output, since a string_view need not end in a null.
    std::fprintf(stderr, "security: %.*s\n", int(message.size()), message.data());
    return status;
}

int add_generic_password(const std::vector<std::string>& options)
{
    auto request = parse_add(options);
    if (!request)
        return complain(exit_usage, "add-generic-password: " + request.error());
    auto stored = add_item(*request);
    if (!stored)
        return complain(exit_failed, stored.error());
    // An existing item without -U is neither changed nor treated as a failure of the service.
    if (*stored == Stored::exists)
        return complain(exit_duplicate, "The specified item already exists in the keychain.");
    return exit_ok;
}

int find_generic_password(const std::vector<std::string>& options)
{
    auto request = parse_find(options);
    if (!request)
        return complain(exit_usage, "find-generic-password: " + request.error());
    auto secret = find_item(request->address);
    if (!secret)
        return complain(exit_failed, secret.error());
    if (!*secret)
        return complain(exit_not_found, "The specified item could not be found in the keychain.");
    if (request->print_password) {
        // The secret is written byte for byte by its length, so embedded nulls survive.
        std::fwrite((*secret)->data(), 1, (*secret)->size(), stdout);
        std::fputc('\n', stdout);
    } else {
        // Without -w, only the account and service given on the command line are echoed; the
        // password is never printed.
        std::printf("class: \"genp\"\nattributes:\n    \"acct\"=\"%s\"\n    \"svce\"=\"%s\"\n",
            request->address.account.c_str(), request->address.service.c_str());
    }
    // A failed flush turns an otherwise successful lookup into a failure.
    return std::fflush(stdout) == 0 ? exit_ok : complain(exit_failed, "cannot write the answer");
}

} // namespace

int run_command(const std::vector<std::string>& words)
{
    if (words.empty())
        return complain(exit_usage, "usage: security [-i] add-generic-password|find-generic-password options");
    std::vector<std::string> options(words.begin() + 1, words.end());
    if (words[0] == "add-generic-password")
        return add_generic_password(options);
    if (words[0] == "find-generic-password")
        return find_generic_password(options);
    return complain(exit_usage, "unknown command");
}

int run_interactive()
{
    // All of standard input is read before any command runs, so nothing runs until the input is
    // closed.
    std::string input(std::istreambuf_iterator<char>(std::cin), {});
    int status = exit_ok;
    size_t start = 0;
    // Only text followed by a line feed is processed; text after the last line feed is dropped.
    for (size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
        auto words = split_line(std::string_view(input).substr(start, end - start));
        if (!words) {
            // A bad line sets the status but does not stop the lines after it.
            status = complain(exit_usage, "unterminated quote");
            continue;
        }
        if (words->empty())
            continue;
        // quit or exit leaves the status of the line before it unchanged.
        if (words->front() == "quit" || words->front() == "exit")
            break;
        status = run_command(*words);
    }
    return status;
}

} // namespace quorvin::keychain_tool
