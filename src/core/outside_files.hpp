// Files from outside (a picture, a video, an archive, a document a user
// picked or a folder listed) are opened here and nowhere else. A name from
// outside may name anything: a FIFO blocks its reader until a writer comes,
// a device never ends (and may act on being opened), a folder is no file,
// and the name may be swapped for any of them between a look at it and the
// open. So a name is looked at first (stat, which neither opens nor waits
// on what it names) and what is no regular file is never opened; the open
// does not wait (O_NONBLOCK, cleared once the file is known to be regular);
// and what was opened is judged by fstat, since that is what every reader
// after reads, whatever the name names by then.
#pragma once

#include "core/messages.hpp"

#include <sys/stat.h>

namespace druv {

class OutsideFile;
DRUV_API Refusal open_outside(handle path, OutsideFile &file);

// A regular file from outside, open for reading, closed when this goes.
class DRUV_API OutsideFile {
public:
    OutsideFile() = default;
    OutsideFile(const OutsideFile &) = delete;
    OutsideFile &operator=(const OutsideFile &) = delete;
    ~OutsideFile();

    int fd() const { return fd_; }
    // what was opened, from the fstat after the open
    const struct stat &st() const { return st_; }
    // The descriptor handed on (to a file object): this no longer closes it.
    int release();
    // The open file as a binary file object that owns its descriptor.
    object file_object();

private:
    friend Refusal open_outside(handle path, OutsideFile &file);
    int fd_ = -1;
    struct stat st_ {};
};

// Opens the regular file `path` names (str, bytes or os.PathLike) for
// reading into `file` -> why it was not, in the words of not_regular_file
// ("a FIFO, not a regular file"), or nothing. The file system's own error
// (an OSError carrying its errno and the name) for a name that opens no
// file; ValueError for a name holding a NUL, as os.open says it.
DRUV_API Refusal open_outside(handle path, OutsideFile &file);

// open_outside for a caller that says every failure in its own line: a
// name that opens no file is refused too, "it cannot be opened (No such
// file or directory)", and a name holding a NUL, "its name holds a NUL".
DRUV_API Refusal open_outside_or_say(handle path, OutsideFile &file);

// Why the file at `path` may not be opened from outside: "a FIFO, not a
// regular file", "a folder, not a file", from one stat of the name. Null
// for a regular file (or a link to one), for a name that names nothing (the
// opener's own error says so) and for a value that is no file name (a file
// object is its caller's to hand over). What opens a file goes through
// open_outside, which looks at the name this way too; this alone serves a
// caller that only says what it will not show.
DRUV_API object not_regular_file(handle path);

}  // namespace druv
