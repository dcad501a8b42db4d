/*
 * Wraps POSIX file calls so that failures come back as error values carrying an errno, and adds a
 * sandbox folder tree, an append-only handle and a way to inject failures. Operations that take a
 * path and report errors insist on an absolute one and consult the current FileFaults, mostly
 * before touching the disk. Successful file writes are counted in that same object, and appends
 * are also passed to the current sandbox's observer. The current FileFaults and the current
 * Sandbox are process-wide pointers that own nothing, so the objects must outlive their use.
 */
#include "platform/foundation/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace foundation {

namespace {

// Takes the code by value, so building the message here can't disturb the errno a caller passed
// in.
Error posixError(int code, std::string_view what, const fs::path& path) {
  return Error{kPosixErrorDomain, code, std::string(what) + " " + path.string() + ": " + std::strerror(code)};
}

// Answers an error when the path is relative and nothing when it is fine, so callers return
// whatever they get. A relative path would depend on the working directory of the process.
std::optional<Error> requireAbsolute(const fs::path& path, std::string_view what) {
  if (path.is_absolute()) return std::nullopt;
  return Error{kPosixErrorDomain, EINVAL, std::string(what) + " " + path.string() + ": not an absolute path"};
}

// True when `path` is `base` or lies beneath it (compared lexically, component by component).
bool isWithin(const fs::path& path, const fs::path& base) {
  // Whole components are compared, so /a/bc is not within /a/b. A base written as /a/b/ ends in an
  // empty component, which the second test skips; without it, /a/b/c would not match that base.
  auto [baseEnd, pathEnd] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return baseEnd == base.end() || (std::next(baseEnd) == base.end() && baseEnd->empty());
}

fs::path normalized(const fs::path& path) {
  // Purely textual: it removes dots and doubled separators but doesn't resolve symbolic links, so
  // a rule for a folder doesn't cover the same folder reached through a link.
  return path.lexically_normal();
}

std::atomic<FileFaults*> currentFaults{nullptr};

const char* operationName(FileFaults::Operation operation) {
  switch (operation) {
    case FileFaults::Operation::Read:
      return "read";
    case FileFaults::Operation::Write:
      return "write";
    case FileFaults::Operation::CreateDirectory:
      return "create directory";
    case FileFaults::Operation::Remove:
      return "remove";
  }
  return "access";
}

}  // namespace

// What the file operations ask of the current FileFaults.
struct FileFaultsAccess {
  // The injected failure for `operation` on `path`, if a rule covers it.
  static std::optional<Error> injected(const fs::path& path, FileFaults::Operation operation) {
    // Only the most recently installed object is consulted; rules in the one it replaced are
    // dormant until it is restored.
    FileFaults* faults = currentFaults.load();
    if (!faults) return std::nullopt;
    std::lock_guard lock(faults->mutex_);
    fs::path target = normalized(path);
    // Rules are tried in the order they were added and the first match decides the code. A rule
    // for a folder covers everything beneath it.
    for (const FileFaults::Rule& rule : faults->rules_) {
      if (rule.operation == operation && isWithin(target, rule.path)) {
        return posixError(rule.code, operationName(operation), path);
      }
    }
    return std::nullopt;
  }

  static void countWrite(const fs::path& path) {
    FileFaults* faults = currentFaults.load();
    if (!faults) return;
    std::lock_guard lock(faults->mutex_);
    // Keyed by the normalized path, so /a/./b and /a/b add to one count; a new key starts at 0.
    ++faults->writes_[normalized(path)];
  }
};

namespace {

std::optional<Error> injectedFault(const fs::path& path, FileFaults::Operation operation) {
  return FileFaultsAccess::injected(path, operation);
}

void countWrite(const fs::path& path) {
  FileFaultsAccess::countWrite(path);
}

// Writes all of `size` bytes, retrying short writes and interruptions. Answers 0 or an errno.
int writeAll(int fd, const uint8_t* bytes, size_t size) {
  // With size 0 nothing is written and the answer is 0. If write takes 4 of 10 bytes, the loop
  // goes on with the other 6. After an error, part of the data may already be in the file.
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= size_t(n);
  }
  return 0;
}

// Doesn't retry, since Linux releases the descriptor even when close reports an error, and a
// second call could hit a descriptor just opened by another thread.
int closeChecked(int fd) {
  return ::close(fd) == 0 ? 0 : errno;
}

void syncDirectory(const fs::path& dir) {
  // Makes the rename itself durable. A failure here does not undo the write, so it is not reported.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Together with the process id this keeps temporary names apart between threads and between
// processes.
std::atomic<uint64_t> temporaryCounter{0};

// Not atomic, unlike currentFaults, so it has to be set and cleared while no other thread is
// reading it.
Sandbox* currentSandbox = nullptr;

}  // namespace

// ---- Sandbox ----

Sandbox::Sandbox(fs::path root) {
  std::error_code ec;
  // The root is made absolute because createDirectory refuses relative paths, and it must be set
  // before the folder methods below derive their paths from it.
  root_ = fs::absolute(root, ec).lexically_normal();
  if (ec) root_ = root.lexically_normal();
  for (const fs::path& dir : {applicationSupportDirectory(), documentsDirectory(), cachesDirectory(),
                              preferencesDirectory(), temporaryDirectory()}) {
    // A folder that can't be made is printed and skipped, so a constructed sandbox doesn't prove
    // that its folders exist. Construction also doesn't make it current; that takes setCurrent.
    if (Status s = createDirectory(dir, true); !s.ok()) {
      std::fprintf(stderr, "Sandbox: %s\n", s.error().message.c_str());
    }
  }
}

Sandbox::~Sandbox() {
  // Clears the pointer only if it still refers to this sandbox, leaving one installed later in
  // place.
  if (currentSandbox == this) currentSandbox = nullptr;
}

fs::path Sandbox::applicationSupportDirectory() const {
  return root_ / "Library" / "Application Support";
}
fs::path Sandbox::documentsDirectory() const {
  return root_ / "Documents";
}
fs::path Sandbox::cachesDirectory() const {
  return root_ / "Library" / "Caches";
}
fs::path Sandbox::preferencesDirectory() const {
  return root_ / "Library" / "Preferences";
}
fs::path Sandbox::temporaryDirectory() const {
  return root_ / "tmp";
}

// For callers that can't work without a sandbox: it aborts when none is installed. currentOrNull
// is for those that can.
Sandbox& Sandbox::current() {
  if (!currentSandbox) {
    std::fprintf(stderr, "Sandbox::current(): no sandbox installed\n");
    std::abort();
  }
  return *currentSandbox;
}

Sandbox* Sandbox::currentOrNull() {
  return currentSandbox;
}
void Sandbox::setCurrent(Sandbox* sandbox) {
  currentSandbox = sandbox;
}

void Sandbox::setAppendObserver(AppendObserver observer) {
  std::lock_guard lock(observerMutex_);
  // An empty function removes the observer. The shared pointer lets a notification already under
  // way keep the old one alive.
  appendObserver_ = observer ? std::make_shared<const AppendObserver>(std::move(observer)) : nullptr;
}

void Sandbox::notifyAppend(const fs::path& path, std::string_view bytes) const {
  std::shared_ptr<const AppendObserver> observer;
  {
    std::lock_guard lock(observerMutex_);
    // Only the pointer is copied under the lock and the call happens outside it, so the observer
    // may append again or replace itself without deadlock. It may therefore still be running after
    // setAppendObserver has returned.
    observer = appendObserver_;
  }
  if (observer) (*observer)(path, bytes);
}

Result<fs::path> Sandbox::makeTemporaryRoot() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  std::string pattern = (base / "talvo-sandbox-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so the string holds the real folder name
  // afterwards.
  if (!::mkdtemp(pattern.data())) return posixError(errno, "create temporary folder", pattern);
  return fs::path(pattern);
}

TempSandbox::TempSandbox() {
  Result<fs::path> root = Sandbox::makeTemporaryRoot();
  if (!root.ok()) {
    std::fprintf(stderr, "TempSandbox: %s\n", root.error().message.c_str());
    std::abort();
  }
  sandbox_ = std::make_unique<Sandbox>(*root);
}

TempSandbox::~TempSandbox() {
  // The root is copied out first because the sandbox is destroyed before its files are removed, so
  // it is no longer current by then. Removal errors are ignored.
  fs::path root = sandbox_->root();
  sandbox_.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
}

// ---- Queries ----

bool fileExists(const fs::path& path) {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as missing. A relative path, or a
  // parent that can't be searched, also gives false.
  return path.is_absolute() && ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const fs::path& path) {
  struct stat st;
  return path.is_absolute() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Folders ----

Status createDirectory(const fs::path& path, bool withIntermediates) {
  if (auto e = requireAbsolute(path, "create directory")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::CreateDirectory)) return *e;
  if (!withIntermediates) {
    // In this mode a folder that already exists is an error, EEXIST, while the mode below accepts
    // it.
    if (::mkdir(path.c_str(), 0755) != 0) return posixError(errno, "create directory", path);
    return Ok{};
  }
  fs::path partial;
  // Builds the path one component at a time: /a/b tries /, then /a, then /a/b. If a later step
  // fails, the folders already made stay.
  for (const fs::path& part : normalized(path)) {
    if (part.empty()) continue;  // a trailing separator
    partial /= part;
    if (::mkdir(partial.c_str(), 0755) == 0) continue;
    // Saved before isDirectory, whose stat call may change errno.
    int code = errno;
    if (code == EEXIST && isDirectory(partial)) continue;
    // Something exists there but is not a folder, so ENOTDIR describes the problem better than
    // EEXIST.
    return posixError(code == EEXIST ? ENOTDIR : code, "create directory", path);
  }
  return Ok{};
}

Result<std::vector<std::string>> contentsOfDirectory(const fs::path& path) {
  if (auto e = requireAbsolute(path, "list directory")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::Read)) return *e;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return posixError(errno, "list directory", path);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure, and only errno tells them apart, so it is
  // cleared first and saved before closedir.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  int code = errno;
  ::closedir(dir);
  if (code != 0) return posixError(code, "list directory", path);
  // readdir promises no order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

Status removeItem(const fs::path& path) {
  if (auto e = requireAbsolute(path, "remove")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::Remove)) return *e;
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked and its target left alone. It
  // also makes a missing path an error, which remove_all would not.
  if (::lstat(path.c_str(), &st) != 0) return posixError(errno, "remove", path);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return posixError(errno, "remove", path);
    return Ok{};
  }
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return posixError(ec.value(), "remove", path);
  return Ok{};
}

Status moveItem(const fs::path& from, const fs::path& to) {
  if (auto e = requireAbsolute(from, "move")) return *e;
  if (auto e = requireAbsolute(to, "move")) return *e;
  // A move counts as removing the source and writing the destination, so a rule of either kind can
  // stop it.
  if (auto e = injectedFault(from, FileFaults::Operation::Remove)) return *e;
  if (auto e = injectedFault(to, FileFaults::Operation::Write)) return *e;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return posixError(errno, "move", from);
  // rename would silently replace an existing file, so an occupied destination is refused here,
  // even if it is only a dangling link.
  if (::lstat(to.c_str(), &st) == 0) return posixError(EEXIST, "move to", to);
  if (::rename(from.c_str(), to.c_str()) == 0) return Ok{};
  if (errno != EXDEV) return posixError(errno, "move to", to);
  // Another file system: copy, then remove the source; a failed copy leaves the source alone.
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    // Clears away a partial copy so that a retry doesn't fail with EEXIST.
    fs::remove_all(to, ignored);
    return posixError(ec.value(), "move to", to);
  }
  fs::remove_all(from, ec);
  // The copy is complete at this point, so this error means that the item exists in both places.
  if (ec) return posixError(ec.value(), "remove", from);
  return Ok{};
}

// ---- Files ----

Result<objc::Data> readFile(const fs::path& path) {
  if (auto e = requireAbsolute(path, "read")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::Read)) return *e;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return posixError(errno, "read", path);
  struct stat st;
  // Opening a folder for reading succeeds, so it is detected here and reported as EISDIR.
  int statCode = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
  if (statCode != 0) {
    ::close(fd);
    return posixError(statCode, "read", path);
  }
  objc::Data data;
  // The size is only a hint for the allocation. The file may grow or shrink meanwhile, so the loop
  // reads until read answers 0.
  data.reserve(size_t(std::max<off_t>(st.st_size, 0)));
  uint8_t buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return posixError(code, "read", path);
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  ::close(fd);
  return data;
}

Status writeFile(const fs::path& path, const objc::Data& data) {
  if (auto e = requireAbsolute(path, "write")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::Write)) return *e;
  // Truncation happens on opening, so a failure after this has already lost the old contents.
  // writeFileAtomically keeps them.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return posixError(errno, "write", path);
  int code = writeAll(fd, data.data(), data.size());
  int closeCode = closeChecked(fd);
  // The write error wins over the close error because it came first; a close error alone still
  // fails the call.
  if (code == 0) code = closeCode;
  if (code != 0) return posixError(code, "write", path);
  countWrite(path);
  return Ok{};
}

Status writeFileAtomically(const fs::path& path, const objc::Data& data) {
  return writeBytesAtomically(path,
                              std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Status writeBytesAtomically(const fs::path& path, std::string_view bytes) {
  if (auto e = requireAbsolute(path, "write")) return *e;
  if (!path.has_filename()) return posixError(EISDIR, "write", path);
  fs::path dir = path.parent_path();
  // The temporary sits beside the target because rename works only within one file system. For a
  // file named a.txt, process 42 and counter 7 the name is .a.txt.tmp-42-7.
  std::string base = "." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-";
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = dir / (base + std::to_string(temporaryCounter.fetch_add(1)));
    // O_EXCL refuses a name that is already taken, for instance a leftover, and the loop then
    // tries the next number. Other errors end it at once.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return posixError(errno, "write", path);

  // From here on, any failure removes the temporary and leaves the old file as it was.
  auto discardTemporary = [&] {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
  };
  auto fail = [&](int code) -> Status {
    discardTemporary();
    return posixError(code, "write", path);
  };
  // Checked only after the temporary exists, so an injected failure goes through the same cleanup
  // as a real one.
  if (auto e = injectedFault(path, FileFaults::Operation::Write)) {
    discardTemporary();
    return *e;
  }
  struct stat old;
  // The rename puts a new file in place of the old, so the old permission bits are copied over;
  // the mask strips the file type. A failure here is ignored, and a target that didn't exist keeps
  // the mode from open.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  if (int code = writeAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
    return fail(code);
  // The data must reach the disk before the rename, or a crash could leave the final name pointing
  // at an incomplete file.
  if (::fsync(fd) != 0) return fail(errno);
  int closeCode = closeChecked(fd);
  // Marks the descriptor as closed so that the cleanup doesn't close the number again after
  // another thread may have been given it.
  fd = -1;
  if (closeCode != 0) return fail(closeCode);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);
  syncDirectory(dir);
  countWrite(path);
  return Ok{};
}

// ---- FileHandle ----

Result<FileHandle> FileHandle::openForAppending(const fs::path& path) {
  if (auto e = requireAbsolute(path, "open for appending")) return *e;
  if (auto e = injectedFault(path, FileFaults::Operation::Write)) return *e;
  // O_APPEND moves to the current end of the file on each write, so other writers' data isn't
  // overwritten. The parent folder must already exist.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return posixError(errno, "open for appending", path);
  return FileHandle(fd, path);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  // Leaves the source closed, so its destructor does nothing and writing to it gives EBADF.
  other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // Releases the descriptor held so far, which would otherwise leak; an error from closing it is
    // dropped.
    closeUnreported();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  // An error from close is lost here; call close first if it matters.
  closeUnreported();
}

Status FileHandle::write(const objc::Data& data) {
  return writeBytes(data.data(), data.size());
}

Status FileHandle::write(std::string_view text) {
  return writeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Status FileHandle::writeBytes(const uint8_t* bytes, size_t size) {
  if (fd_ < 0) return posixError(EBADF, "append to", path_);
  // Checked on each write, so a rule added after the file was opened still takes effect.
  if (auto e = injectedFault(path_, FileFaults::Operation::Write)) return *e;
  if (int code = writeAll(fd_, bytes, size)) return posixError(code, "append to", path_);
  countWrite(path_);
  // Runs on the writing thread once all the bytes are in the file. A failed append isn't
  // announced, even if part of it was written.
  if (Sandbox* sandbox = Sandbox::currentOrNull())
    sandbox->notifyAppend(path_, std::string_view(reinterpret_cast<const char*>(bytes), size));
  return Ok{};
}

Status FileHandle::synchronize() {
  if (fd_ < 0) return posixError(EBADF, "synchronize", path_);
  if (::fsync(fd_) != 0) return posixError(errno, "synchronize", path_);
  return Ok{};
}

Status FileHandle::close() {
  // Closing twice is harmless: the second call finds no descriptor and reports success.
  if (int code = closeUnreported()) return posixError(code, "close", path_);
  return Ok{};
}

int FileHandle::closeUnreported() {
  if (fd_ < 0) return 0;
  int code = closeChecked(fd_);
  // Reset even when close failed, so the descriptor is never closed a second time.
  fd_ = -1;
  return code;
}

// ---- FileFaults ----

FileFaults::FileFaults() : previous_(currentFaults.exchange(this)) {}

FileFaults::~FileFaults() {
  // Puts the previous object back only if this one is still current. The exchange needs a local
  // variable because it overwrites it on failure. Nested objects should be destroyed in reverse
  // order, or a pointer to a destroyed one could be restored.
  FileFaults* self = this;
  currentFaults.compare_exchange_strong(self, previous_);
}

FileFaults* FileFaults::currentOrNull() {
  return currentFaults.load();
}

void FileFaults::failPath(const fs::path& path, Operation operation, int code) {
  // Code 0 asks for the default: EIO for reads and writes, EACCES for creating folders and
  // removing.
  if (code == 0) code = (operation == Operation::Read || operation == Operation::Write) ? EIO : EACCES;
  std::lock_guard lock(mutex_);
  rules_.push_back({normalized(path), operation, code});
}

void FileFaults::clearRules() {
  std::lock_guard lock(mutex_);
  // The write counts are kept.
  rules_.clear();
}

uint64_t FileFaults::writeCount() const {
  std::lock_guard lock(mutex_);
  uint64_t total = 0;
  for (const auto& [path, count] : writes_) total += count;
  return total;
}

uint64_t FileFaults::writeCount(const fs::path& path) const {
  std::lock_guard lock(mutex_);
  fs::path base = normalized(path);
  uint64_t total = 0;
  for (const auto& [written, count] : writes_) {
    // Given a folder, this adds up everything beneath it: 2 writes to /a/x and 3 to /a/y give 5
    // for /a. These are successful write calls, not bytes.
    if (isWithin(written, base)) total += count;
  }
  return total;
}

}  // namespace foundation
