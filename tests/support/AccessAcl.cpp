/*
 * Builds an ACL attribute's bytes from entries and reads those a path has, both as plain strings
 * that compare directly.
 */
#include "AccessAcl.h"

#include <sys/xattr.h>

namespace orvandl {

std::string AclBytes(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
  std::string bytes;
  // Low byte first, whatever the host's own order.
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) put(tag, 2), put(permissions, 2), put(id, 4);
  return bytes;
}

std::string AclOf(const std::filesystem::path& path, const char* attribute) {
  char bytes[256];
  const ssize_t size = lgetxattr(path.c_str(), attribute, bytes, sizeof bytes);
  // A failed call gives -1, which also becomes "".
  return size > 0 ? std::string(bytes, static_cast<std::size_t>(size)) : "";
}

}  // namespace orvandl
