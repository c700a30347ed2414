#pragma once
// The form of a profile's `local_path`: the path of its file below the user
// container folder, to which it is appended as it stands ("/LUTs/film/123.mlut"
// joined to "/home/u/.local/share/vorlance/X"). The value comes from the
// profile service by way of the profile databases, so before it is joined to a
// folder it must be shown to stay inside that folder.

#include <string>

namespace vorlance {

// True for a path that begins with exactly one path separator and then names
// one or more non-empty parts, none of them "." or "..", with no ':', '\' or
// zero byte anywhere. Such a path, appended to a folder, names something
// below that folder. Everything else (an empty path, "LUTs/film/x" that would
// be glued onto the folder's own name, "/../x", "//server/x", "C:\x") is
// refused.
bool is_container_relative_path(const std::string& path);

}  // namespace vorlance
