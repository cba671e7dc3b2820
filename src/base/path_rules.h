#pragma once
// The rules every module judges a path by from its text alone (no file system access, so a link is not
// followed): whether it lies below a folder and which part of it does, whether it holds a "..", whether
// it names something below the root. A ".." is never resolved here: only the file system knows where it
// leads once links are involved, so a path that holds one lies below nothing.
#include <filesystem>
#include <optional>
#include <string_view>

namespace orvane {

// The part of `path` below `folder` when `path` lies inside it, compared component by component (so
// "/home/ux" is not below "/home/u"); "." components and trailing "/" change nothing. The empty path
// for `folder` itself. nullopt when `path` lies elsewhere, when `folder` is empty, or when either holds a
// "..".
std::optional<std::filesystem::path> path_below(const std::filesystem::path& path, const std::filesystem::path& folder);

// `path` is `folder` itself or lies below it, by path_below.
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// `path` names an entry directly in `folder`: one component below it, by path_below.
bool lies_directly_in(const std::filesystem::path& path, const std::filesystem::path& folder);

// A component of `path` is "..".
bool has_parent_reference(const std::filesystem::path& path);

// `path` is absolute and names something below the root: "/", "//" and "/./" name the root itself.
bool is_absolute_below_root(const std::filesystem::path& path);

// "." or "..": the names a directory listing gives the directory itself and its parent.
constexpr bool is_self_or_parent_name(std::string_view name) { return name == "." || name == ".."; }

}  // namespace orvane
