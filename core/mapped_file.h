#pragma once
// The content of a whole file, mapped read-only into memory instead of copied: the system pages
// it in from its file cache as it is read, which costs a fraction of filling a private buffer
// of the same size. While a view exists, the file is open sharing read access only, so no one
// can write, truncate, rename or delete it underneath the reader.
//
// A view belongs to one owner; its bytes may be read from any thread while it lives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mml {

class MappedFile {
 public:
  // Maps the file at `path`; an empty file gives an empty view. Throws std::runtime_error
  // "无法读取文件：" + path when the file cannot be opened or mapped.
  explicit MappedFile(const std::wstring& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  std::string_view bytes() const { return bytes_; }

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string_view bytes_;
};

}  // namespace mml
