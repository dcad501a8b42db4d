// The app sandbox and file operations, in the manner of NSFileManager and NSFileHandle.
//
// Paths are absolute std::filesystem paths; a relative path is refused, so nothing lands in the working
// directory by accident. Failures come back as Errors in the POSIX domain (code = errno) with the path in the
// message; nothing throws. FileFaults lets tests make chosen paths fail the way a full or read-only disk
// would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/objc/value.h"

namespace foundation {

inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

// One simulated process's sandbox: a root folder with the standard iOS container layout, created on
// construction.
class Sandbox {
 public:
  explicit Sandbox(std::filesystem::path root);
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path applicationSupportDirectory() const;  // Library/Application Support
  std::filesystem::path documentsDirectory() const;           // Documents
  std::filesystem::path cachesDirectory() const;              // Library/Caches
  std::filesystem::path preferencesDirectory() const;         // Library/Preferences
  std::filesystem::path temporaryDirectory() const;           // tmp

  // The current process's sandbox. current() aborts with a message when none is installed.
  static Sandbox& current();
  static Sandbox* currentOrNull();
  static void setCurrent(Sandbox* sandbox);

  // A fresh, empty, uniquely named folder under /tmp (or $TMPDIR), for tests.
  static Result<std::filesystem::path> makeTemporaryRoot();

  // Told of each append (FileHandle::write) that succeeds while this sandbox is current, with the file's path
  // and the bytes appended, on the appending thread; so an observer learns of new lines without reading the
  // file again. One observer at a time; an empty one removes it.
  using AppendObserver = std::function<void(const std::filesystem::path& path, std::string_view bytes)>;
  void setAppendObserver(AppendObserver observer);
  void notifyAppend(const std::filesystem::path& path, std::string_view bytes) const;

 private:
  std::filesystem::path root_;
  mutable std::mutex observerMutex_;
  std::shared_ptr<const AppendObserver> appendObserver_;
};

// A sandbox over a fresh temporary root, removed with everything in it on destruction. If it is the current
// sandbox at that point, the current sandbox is reset to none.
class TempSandbox {
 public:
  TempSandbox();
  TempSandbox(const TempSandbox&) = delete;
  TempSandbox& operator=(const TempSandbox&) = delete;
  ~TempSandbox();

  Sandbox& sandbox() { return *sandbox_; }
  Sandbox* operator->() { return sandbox_.get(); }
  const std::filesystem::path& root() const { return sandbox_->root(); }

 private:
  std::unique_ptr<Sandbox> sandbox_;
};

bool fileExists(const std::filesystem::path& path);  // a file or folder (symlinks followed)
bool isDirectory(const std::filesystem::path& path);

// Without intermediates the parent must exist and the path must not; with them, an existing folder is fine.
Status createDirectory(const std::filesystem::path& path, bool withIntermediates);
Result<objc::Data> readFile(const std::filesystem::path& path);
// Replaces the file in place (truncating it first). A failure part-way can leave it partly written.
Status writeFile(const std::filesystem::path& path, const objc::Data& data);
// Writes a temporary file in the same folder, flushes it to disk and renames it over `path`. On any failure
// the old file is left intact and the temporary removed.
Status writeFileAtomically(const std::filesystem::path& path, const objc::Data& data);
// The same for bytes held elsewhere (a text that is kept, say), written without a copy.
Status writeBytesAtomically(const std::filesystem::path& path, std::string_view bytes);
// Removes a file, or a folder with everything in it. A missing item is an error (ENOENT).
Status removeItem(const std::filesystem::path& path);
// The names of a folder's entries, sorted.
Result<std::vector<std::string>> contentsOfDirectory(const std::filesystem::path& path);
// Moves a file or folder; the destination must not exist (EEXIST).
Status moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

// A file open for appending, created when missing. Move-only; closes itself on destruction (a failure
// then goes unreported: call close() to learn of it).
class FileHandle {
 public:
  static Result<FileHandle> openForAppending(const std::filesystem::path& path);

  FileHandle() = default;  // closed: every write fails with EBADF
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  Status write(const objc::Data& data);
  Status write(std::string_view text);
  // Flushes what was written to disk (fsync).
  Status synchronize();
  Status close();
  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  Status writeBytes(const uint8_t* bytes, size_t size);
  // Closes without an error to report to (destruction, reassignment): the errno of a failed close, else 0.
  // Whoever must learn of a failed close calls close() first.
  int closeUnreported();

  int fd_ = -1;
  std::filesystem::path path_;
};

// Failure injection and write accounting for tests, for the file operations of one process. The process owns
// one (platform::Process::fileFaults()); a test without a process owns its own. From construction to
// destruction it is the one the file operations consult (the one it replaced comes back after it), so its
// rules and counts end with their owner. A rule on a path also covers everything beneath it, so failing a
// folder fails the writes into it. Every method may be called from any thread.
class FileFaults {
 public:
  enum class Operation {
    Read,
    Write,  // writeFile, writeFileAtomically, appending (open and write), the destination of a move
    CreateDirectory,
    Remove,  // removeItem, the source of a move
  };

  FileFaults();
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // Makes `operation` on `path` (and beneath it) fail with `code` (an errno; EIO for reads and writes and
  // EACCES for the rest when 0).
  void failPath(const std::filesystem::path& path, Operation operation, int code = 0);
  // Removes every rule (the disk works again); the write counts go on.
  void clearRules();

  // Completed writes (a writeFile, an atomic write, one append) since construction, in all or under `path`.
  uint64_t writeCount() const;
  uint64_t writeCount(const std::filesystem::path& path) const;

  // The ones the file operations consult now, or null.
  static FileFaults* currentOrNull();

 private:
  friend struct FileFaultsAccess;
  struct Rule {
    std::filesystem::path path;
    Operation operation;
    int code;
  };

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<std::filesystem::path, uint64_t> writes_;  // completed writes by path
  FileFaults* previous_ = nullptr;
};

}  // namespace foundation
