// The title that follow-title last sent, kept in a small file for serve's page: the
// transmitter cannot be asked for its RDS text, so the page learns it from here.
//
// The file is "title" in follow-title's runtime directory: the one its systemd unit gets
// ($RUNTIME_DIRECTORY, /run/tavrin-follow-title for the system unit, which the web
// page's unit of another user may read), else $XDG_RUNTIME_DIR/tavrin-follow-title.
// Without either, nothing is kept. It is removed when follow-title ends, and systemd
// removes the unit's directory as well.
#ifndef TAVRIN_TAVRINCTL_TITLE_NOTE_H
#define TAVRIN_TAVRINCTL_TITLE_NOTE_H

#include <optional>
#include <string>

namespace tavrinctl {

// Where follow-title keeps its title; "" for nowhere.
std::string title_note_path();

// Puts `text` (UTF-8) in the note at `path`, replacing the earlier one in one step, so
// that a reader never sees half a title. "" when done, else why not.
std::string write_title_note(const std::string& path, const std::string& text);
void remove_title_note(const std::string& path);

// What a running follow-title last sent, as serve looks for it: in its own user's
// runtime directory, then in the system unit's. Raw bytes, at most kTitleNoteMaxBytes;
// nullopt when no note is there or it is longer.
constexpr size_t kTitleNoteMaxBytes = 4096;
std::optional<std::string> read_title_note();

}  // namespace tavrinctl

#endif
