// Where the host's finished files go: into a folder on disk, or, on a page, to
// the browser as downloads. Chosen once, with the build's displays; the host
// core writes every file through it and never asks which it has.
#pragma once

#include "host/files/recording.h"

#include <cstdint>
#include <string>

namespace host {

struct Outputs {
    // The visible page in the snapshot format, at `path` as OutputFile::open
    // takes it. False with the cause; whatever was there is left as it was.
    bool (*snapshot)(const std::string& path, std::string& error);
    // The screenshot pair `<name>.png` (as shown) and `<name>-raw.png`, each
    // created anew. False with the reason; nothing is then left.
    bool (*screenshot)(const std::string& name, std::string& error);
    // Recordings of the visible page (see recording.h).
    bool (*start_recording)(Recording& recording, const std::string& path, bool anew, std::string& error);
    void (*sample_recording)(Recording& recording, std::uint64_t now);
    bool (*finish_recording)(Recording& recording, std::uint64_t now, std::string& error);
};

}  // namespace host
