// The key of a derived file (an icon's optimised picture, a GIF's shown
// frames) made from a file from outside: read from the open file the
// derived file is made of, so it names what was read, not what the name
// names by the time the key is asked.
#pragma once

#include "core/druv.hpp"

#include <string>
#include <sys/stat.h>

namespace druv::mix {

// The key of a derived file made from the open file `fd`: the hex MD5 of
// its bytes, as the media module's file_to_md5 names it, for a file of up
// to KEY_BYTES; past that, the MD5 of the file's identity and stamp
// (device, inode, size, modification and change times), which a change of
// its content changes, so reading it stays bounded.
object file_key(int fd);

// A file's identity and stamp as text: its device, inode, size,
// modification and change times.
std::string stamp_text(const struct stat &st);

}  // namespace druv::mix
