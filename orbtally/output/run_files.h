// The files a run creates, as the interrupt handler sees them. Every output file is registered
// when it is created and marked complete when it has been closed, so that a run stopped by
// SIGINT or SIGTERM can remove the files it was in the middle of writing (no half line is left
// to pass for a result), say which files are complete, and exit with 128 + the signal number.
#pragma once

#include <sys/stat.h>
#include <string>

namespace orbtally::run_files {

// Registers a file just created; returns its slot (or -1 when the table is full, in which case
// the file is simply not removed on an interrupt).
int opened(const std::string& path);
// The file of `slot` is written and closed.
void completed(int slot);
// The file of `slot` was removed (a failed run does not leave it half written).
void removed(int slot);

// Installs the handlers of SIGINT and SIGTERM. Until a file is registered an interrupt says
// that no file was written.
void handle_interrupts();

// Whether `path` names the file behind `input` (same device and inode: also through another
// path, a hard link or a symbolic link).
bool is_file(const std::string& path, const struct stat& input);

}  // namespace orbtally::run_files
