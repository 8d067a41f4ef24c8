// Shell file operations over std::filesystem.
#include "platform/sys/file_shell.h"

#include "platform/sys/dir_find.h"
#include "platform/sys/file_error.h"

#include <filesystem>
#include <vector>

namespace quil::platform {

namespace fs = std::filesystem;

namespace {

bool has_wildcard(const std::string& s)
{
    return s.find_first_of("*?") != std::string::npos;
}

// Wildcards are looked for in the last component only. A pattern that matches nothing still
// returns true with no sources, so the whole operation then succeeds without doing anything,
// whereas a plain name that is missing fails.
bool expand(const std::string& from, std::vector<fs::path>& sources, bool& wild)
{
    fs::path p(from);
    std::string name = p.filename().string();
    wild = has_wildcard(name);
    if (!wild) {
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link can still be moved or
        // deleted.
        if (!fs::exists(fs::symlink_status(p, ec))) {
            set_file_last_error(ERROR_FILE_NOT_FOUND);
            return false;
        }
        sources.push_back(p);
        return true;
    }
    // A bare pattern such as "*.txt" has no parent, so the current folder is searched.
    fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (wildcard_match(name, entry.path().filename().string()))
            sources.push_back(entry.path());
    if (ec) {
        set_file_error_from_errno(ec.value());
        return false;
    }
    return true;
}

bool report(const std::error_code& ec)
{
    if (ec) {
        set_file_error_from_errno(ec.value());
        return false;
    }
    return true;
}

bool copy_one(const fs::path& src, const fs::path& target)
{
    std::error_code ec;
    if (fs::is_directory(src, ec)) {
        fs::create_directories(target, ec);
        if (!report(ec))
            return false;
        // The contents of src go into target, merging with what is there, which is why target is
        // created first.
        fs::copy(
            src, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        return report(ec);
    }
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // This call resets ec, so trouble in making the parent shows up as the failure of the copy
    // itself.
    fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
    return report(ec);
}

bool move_one(const fs::path& src, const fs::path& target)
{
    std::error_code ec;
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    // A folder cannot be renamed over a file, so a target that is not a folder is removed first.
    if (fs::exists(target, ec) && !fs::is_directory(target, ec))
        fs::remove(target, ec);
    fs::rename(src, target, ec);
    if (!ec)
        return true;
    // Across file systems or onto an existing folder: copy, then delete.
    if (!copy_one(src, target))
        return false;
    // Reached only after the whole copy succeeded, so a failed copy leaves the source in place.
    fs::remove_all(src, ec);
    return report(ec);
}

} // namespace

bool shell_operation(ShellOperation op, const std::string& from, const std::string& to)
{
    std::vector<fs::path> sources;
    bool wild = false;
    if (from.empty() || !expand(from, sources, wild))
        return false;
    bool ok = true;
    std::error_code ec;
    if (op == ShellOperation::DELETE) {
        for (const fs::path& s : sources) {
            fs::remove_all(s, ec);
            // report stands before ok so that it runs for each source, even after an earlier
            // failure.
            ok = report(ec) && ok;
        }
        return ok;
    }
    if (to.empty()) {
        set_file_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    fs::path target(to);
    bool into = wild || fs::is_directory(target, ec);
    if (wild)
        fs::create_directories(target, ec);
    for (const fs::path& s : sources) {
        fs::path t = into ? target / s.filename() : target;
        // The operation stands before ok, so one failure does not stop the remaining sources; the
        // recorded error is that of the last one to fail.
        ok = (op == ShellOperation::COPY ? copy_one(s, t) : move_one(s, t)) && ok;
    }
    return ok;
}

} // namespace quil::platform
