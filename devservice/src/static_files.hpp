// Serves the built web application from one folder, never outside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "http_types.hpp"

namespace velnor::ds {

class StaticFiles {
  public:
    explicit StaticFiles(std::filesystem::path root);

    // A reply for a GET/HEAD of `decoded_path`, or nothing when the folder has no such file and
    // the path does not look like a page address (those fall back to index.html).
    std::optional<Response> serve(const std::string& decoded_path, bool wants_html) const;

    // The file a path maps to inside the root, or nothing when it would leave the root.
    std::optional<std::filesystem::path> resolve(const std::string& decoded_path) const;

    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;  // canonical
};

std::string mime_type_for(const std::filesystem::path& file);

}  // namespace velnor::ds
