#pragma once

#include "result.hpp"

#include <filesystem>
#include <string_view>

namespace quorvin {

// Replaces the file at path with text so that, whatever happens on the way (a crash, a SIGKILL,
// a full disk), the path holds either the old content whole or the new content whole.
//
// The text goes to a fresh temporary file beside the target, is flushed to disk and renamed
// over the target; the folder is flushed too. A new file gets mode 0666 less the umask, an
// existing one keeps its mode. A symbolic link is followed, so the link stays and its target
// gets the new content. On failure the message is the system's error text and no temporary
// file is left behind.
//
// A temporary file left by a saver that was killed is removed by the next save, under an
// advisory lock on the folder that every saver takes, so none pile up and none from a live
// saver is ever touched. A saver waits a few seconds at most for that lock; without it, it
// saves all the same and leaves the leftovers to a later save.
[[nodiscard]] Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view text);

// The start of the temporary files' names for a target, for whoever needs to recognise them.
std::string temporary_file_prefix(const std::filesystem::path& target);

} // namespace quorvin
