#include "data_root/data_root.hpp"

#include "process/process.hpp"
#include "text/text.hpp"

namespace quorvin {

Result<std::optional<std::string>> select_data_root(const std::filesystem::path& chooser)
{
    // No time limit: the chooser ends when the user has decided, however long that takes.
    auto done = run(chooser, { "-e", std::string(choose_folder_script) },
        {
            .stdin_mode = Input::null,
            .stdout_mode = Output::capture,
            .stderr_mode = Output::capture,
            .lookup = Lookup::search_path,
        });
    if (!done)
        return failure(done.error());

    if (!done->status.success()) {
        std::string error = decode_lossy(done->err);
        // A cancel is the user's answer, not a failure; the chooser says so only on stderr.
        if (error.find("User canceled") != std::string::npos || error.find("-128") != std::string::npos)
            return std::nullopt;
        return failure(trim(error));
    }
    std::string chosen = trim(decode_lossy(done->out));
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

} // namespace quorvin
