// Whose a site's folder is: the export marks every site as its own with a
// small file naming the files it wrote, and before it writes a site it
// sorts what the folder holds into the earlier site's files, which go,
// and anything else, which is kept in the new site's place. A folder that
// holds pages that no export made is refused, and nothing is touched.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"

namespace rivuvu::html {

// The mark's name in the site's folder.
inline constexpr const char* kSiteMark = ".rivuvu-site";

// The mark's bytes: a first line that says what it is, then one name of a
// file the export wrote per line.
std::string site_mark(const std::vector<std::string>& files);

// Whether a name is one that an export gives a file of a site: its pages,
// the site's own files and the mark.
bool is_site_file_name(std::string_view name);

struct EarlierSite {
  std::vector<std::string> own;      // the earlier site's files, which go
  std::vector<std::string> carried;  // what else the folder holds, kept
  std::string refusal;               // why no site may go there; empty when one may
};

// Sorts the entries of a site's folder. An earlier site is the export's
// own by its mark (read through `read`, which gives a file of the
// folder when it holds at most so many bytes), or, without one, by the start of its pages as exports wrote
// them before there was a mark. `fixed` are the names of the new site's
// files that are not pages, which nothing else may have.
EarlierSite examine_folder(const std::vector<platform::FolderEntry>& entries,
                           const std::function<std::optional<std::string>(const std::string&, size_t)>& read,
                           const std::vector<std::string>& fixed);

}  // namespace rivuvu::html
