/*
 * Passes a short text from one running command to another through a file. The writer gets the
 * place from title_note_path and hands it to write_title_note and remove_title_note;
 * read_title_note works out the places by itself. Both sides must therefore agree on the directory
 * names and on "title". Nothing is kept in memory between calls.
 */
#include "title_note.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "files.h"

namespace fs = std::filesystem;

namespace tavrinctl {
namespace {

const char kSubdirectory[] = "tavrin-follow-title";
const char kSystemUnitDirectory[] = "/run/tavrin-follow-title";

std::optional<std::string> read_note(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte above the limit, so that a file of 4097 bytes or more shows itself and is refused,
    // while 4096 pass. An empty file gives an empty text, not nullopt.
    std::string text(kTitleNoteMaxBytes + 1, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kTitleNoteMaxBytes)
        return std::nullopt;
    return text;
}

}  // namespace

std::string title_note_path()
{
    if (const std::string unit = unit_directory("RUNTIME_DIRECTORY"); !unit.empty())
        return unit + "/title";
    const std::string runtime = absolute_path_from_env("XDG_RUNTIME_DIR");
    return runtime.empty() ? "" : runtime + "/" + kSubdirectory + "/title";
}

std::string write_title_note(const std::string& path, const std::string& text)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        return ec.message();
    // In the same directory, so that the rename stays within one file system.
    const std::string fresh = path + ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the test, as a full disk may show only when the buffer is written out.
        out.flush();
        if (!out)
            return "cannot write " + fresh;
    }
    // The system unit's umask keeps files to itself; the page's user reads this one. The
    // title is on the air anyway.
    fs::permissions(fresh,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ec);
    // Renamed after the mode is set, so the note is readable as soon as it appears.
    if (!ec)
        fs::rename(fresh, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
        return ec.message();
    }
    return "";
}

void remove_title_note(const std::string& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::optional<std::string> read_title_note()
{
    const std::string runtime = absolute_path_from_env("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        if (auto note = read_note(runtime + "/" + kSubdirectory + "/title"))
            return note;
    return read_note(std::string(kSystemUnitDirectory) + "/title");
}

}  // namespace tavrinctl
