/*
 * Maps a whole file read-only into memory and exposes its contents as the string_view bytes_. The
 * constructor opens the file, checks that its size fits in size_t, creates a read-only mapping and
 * maps a view of all of it. Any failure throws std::runtime_error naming the path in UTF-8. A file
 * of zero bytes stops before mapping. Handles owns the file, the mapping and the view, so all
 * three are released together when the MappedFile is destroyed.
 */
#include "core/mapped_file.h"

#include <windows.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "core/text.h"
#include "core/win32/handle.h"

namespace mml {

namespace {

struct ViewUnmapper {
  void operator()(const void* view) const { UnmapViewOfFile(view); }
};

[[noreturn]] void throw_unreadable(const std::wstring& path) {
  throw std::runtime_error("无法读取文件：" + wide_to_utf8(path));
}

}  // namespace

struct MappedFile::Handles {
  UniqueHandle file;
  UniqueHandle mapping;
  // Declared last so that it is destroyed first: the view is unmapped before the mapping and file
  // handles close.
  std::unique_ptr<const void, ViewUnmapper> view;
};

MappedFile::MappedFile(const std::wstring& path) : handles_(std::make_unique<Handles>()) {
  // Sharing for reading only means that, while this handle is open, others can read the file but
  // cannot write, rename or delete it.
  handles_->file.reset(CreateFileW(path.c_str(),
                                   GENERIC_READ,
                                   FILE_SHARE_READ,
                                   nullptr,
                                   OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                   nullptr));
  if (!handles_->file.valid()) {
    throw_unreadable(path);
  }
  LARGE_INTEGER size{};
  // A negative size, or one above size_t (possible in a 32-bit build), cannot be a string_view
  // length, so it is treated as unreadable.
  if (!GetFileSizeEx(handles_->file.get(), &size) || size.QuadPart < 0
      || static_cast<std::uint64_t>(size.QuadPart) > std::numeric_limits<std::size_t>::max()) {
    throw_unreadable(path);
  }
  // CreateFileMappingW refuses a file of no bytes; there is nothing to map then.
  if (size.QuadPart == 0) {
    return;
  }
  handles_->mapping.reset(
      CreateFileMappingW(handles_->file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!handles_->mapping.valid()) {
    throw_unreadable(path);
  }
  handles_->view.reset(MapViewOfFile(handles_->mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!handles_->view) {
    throw_unreadable(path);
  }
  bytes_ = std::string_view(static_cast<const char*>(handles_->view.get()),
                            static_cast<std::size_t>(size.QuadPart));
}

MappedFile::~MappedFile() = default;

}  // namespace mml
