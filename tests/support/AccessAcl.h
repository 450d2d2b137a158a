// Access ACLs as the host stores them in the attribute system.posix_acl_access.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace orvandl {

// Tags and the id that stands for "none" in an ACL entry.
namespace AclTag {
constexpr std::uint32_t Owner = 0x01, User = 0x02, Group = 0x04, Mask = 0x10, Other = 0x20;
constexpr std::uint32_t NoId = 0xFFFFFFFF;
}  // namespace AclTag

// The attribute's bytes: a version, then (tag, permissions, id) entries in tag order.
std::string AclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries);

// The attribute's bytes on a path (not followed), or "" when it has none.
std::string AclOf(const std::filesystem::path& path, const char* attribute = "system.posix_acl_access");

}  // namespace orvandl
