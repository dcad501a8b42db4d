/*
 * Checks the sandbox, the file operations, FileHandle and FileFaults against real files in a
 * temporary folder. The free functions are not passed a FileFaults: they consult whichever one is
 * current, so a rule set through faults_ changes the outcome of the next call on that path.
 * Failures are compared by errno code, and often followed by a look at the folder's names or the
 * file's bytes to show that nothing else changed. The current sandbox is process-wide state as
 * well, installed by the tests that need it.
 */
#include "platform/foundation/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>

namespace foundation {
namespace {

namespace fs = std::filesystem;
using Op = FileFaults::Operation;

objc::Data bytesOf(std::string_view s) {
  return objc::Data(s.begin(), s.end());
}

// Members are destroyed in reverse order, so faults_ and its rules have ended by the time box_
// removes its folder.
class FileSystem : public ::testing::Test {
 protected:
  fs::path docs() { return box_->documentsDirectory(); }
  // A failed read comes back as its message in angle brackets, so a comparison fails with the
  // reason shown instead of dereferencing an absent value.
  std::string contentOf(const fs::path& p) {
    Result<objc::Data> d = readFile(p);
    return d.ok() ? std::string(d->begin(), d->end()) : "<" + d.error().message + ">";
  }
  // The single "<error>" entry keeps a failed listing distinct from an empty folder.
  std::vector<std::string> names(const fs::path& p) {
    Result<std::vector<std::string>> n = contentsOfDirectory(p);
    return n.ok() ? *n : std::vector<std::string>{"<error>"};
  }

  TempSandbox box_;
  FileFaults faults_;  // this test's: its rules and counts end with it
};

TEST(Sandbox, CreatesTheContainerLayoutAndIsRemovedWithItsTempRoot) {
  // Declared outside the block so that the path can still be checked once temp is gone.
  fs::path root;
  {
    TempSandbox temp;
    root = temp.root();
    for (const fs::path& dir :
         {temp->applicationSupportDirectory(), temp->documentsDirectory(), temp->cachesDirectory(),
          temp->preferencesDirectory(), temp->temporaryDirectory()}) {
      EXPECT_TRUE(isDirectory(dir)) << dir;
      // Searching backwards from position 0 can match only at the very start, so a result of 0
      // means that dir begins with root.
      EXPECT_EQ(dir.string().rfind(root.string(), 0), 0u);
    }
    EXPECT_EQ(temp->applicationSupportDirectory(), root / "Library/Application Support");
    EXPECT_EQ(temp->preferencesDirectory(), root / "Library/Preferences");

    // Installed here so that the destructor at the end of the block has a current sandbox to
    // reset; the last check depends on it.
    Sandbox::setCurrent(&temp.sandbox());
    EXPECT_EQ(&Sandbox::current(), &temp.sandbox());
  }
  EXPECT_FALSE(fileExists(root));
  EXPECT_EQ(Sandbox::currentOrNull(), nullptr);
}

TEST(Sandbox, TemporaryRootsAreDistinct) {
  // Both are alive at once, so neither can be reusing a name the other has given up.
  TempSandbox a, b;
  EXPECT_NE(a.root(), b.root());
}

TEST_F(FileSystem, AtomicWriteReplacesAndLeavesNoTemporaryBehind) {
  fs::path file = docs() / "state.json";
  ASSERT_TRUE(writeFileAtomically(file, bytesOf("one")).ok());
  // An owner-only mode differs from what a new file gets under the usual umask, so the check below
  // can tell a kept mode from a default one.
  ASSERT_TRUE(::chmod(file.c_str(), 0600) == 0);
  ASSERT_TRUE(writeFileAtomically(file, bytesOf("two")).ok());
  EXPECT_EQ(contentOf(file), "two");
  EXPECT_EQ(names(docs()), std::vector<std::string>{"state.json"});
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // st_mode also holds the file type; the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An atomic write counts once, under the final path; its temporary file and rename add nothing.
  EXPECT_EQ(faults_.writeCount(file), 2u);
}

// Every kind of write, failed by injection, keeps the old bytes, leaves nothing behind and counts nothing.
TEST_F(FileSystem, InjectedWriteFailureKeepsTheOldBytes) {
  fs::path file = docs() / "log.txt";
  struct Case {
    const char* name;
    std::function<Status()> write;
  };
  const Case cases[] = {
      {"atomic", [&] { return writeFileAtomically(file, bytesOf("new")); }},
      {"plain", [&] { return writeFile(file, bytesOf("new")); }},
      {"append open",
       [&]() -> Status {
         Result<FileHandle> h = FileHandle::openForAppending(file);
         if (!h.ok()) return h.error();
         return h->write("new");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rule from the previous round would make the write of "old" fail. Clearing rules leaves
    // the counts alone.
    faults_.clearRules();
    ASSERT_TRUE(writeFile(file, bytesOf("old")).ok());
    faults_.failPath(file, Op::Write);
    // Taken after the write of "old", which is itself counted.
    uint64_t before = faults_.writeCount();

    Status s = c.write();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().domain, kPosixErrorDomain);
    EXPECT_EQ(s.error().code, EIO);
    EXPECT_NE(s.error().message.find(file.string()), std::string::npos);
    EXPECT_EQ(contentOf(file), "old");
    // A temporary file left by the atomic case would show up as a second name.
    EXPECT_EQ(names(docs()), std::vector<std::string>{"log.txt"});
    EXPECT_EQ(faults_.writeCount(), before);
  }
}

TEST(FileFaults, RulesAndCountsEndWithTheirOwnerAndTheOnesBeforeComeBack) {
  TempSandbox box;
  fs::path file = box->documentsDirectory() / "f";
  FileFaults outer;
  outer.failPath(file, FileFaults::Operation::Write);
  {
    FileFaults inner;
    EXPECT_EQ(FileFaults::currentOrNull(), &inner);
    // Succeeds although outer has a rule on this very path: only the innermost FileFaults is
    // consulted.
    EXPECT_TRUE(writeFileAtomically(file, bytesOf("a")).ok());
    EXPECT_EQ(inner.writeCount(file), 1u);
  }
  EXPECT_EQ(FileFaults::currentOrNull(), &outer);
  EXPECT_EQ(writeFileAtomically(file, bytesOf("b")).error().code, EIO);
  // The write that succeeded was counted by inner, and the one that reached outer failed, so
  // nothing is counted here.
  EXPECT_EQ(outer.writeCount(), 0u);
}

TEST_F(FileSystem, InjectedFailuresCoverEverythingBeneathAFolderUntilCleared) {
  fs::path folder = docs() / "cache";
  ASSERT_TRUE(createDirectory(folder, false).ok());
  ASSERT_TRUE(writeFile(folder / "a", bytesOf("a")).ok());
  // With no code given a Read rule fails with EIO; the Remove rule below names EPERM in place of
  // its default EACCES.
  faults_.failPath(folder, Op::Read);
  faults_.failPath(folder, Op::Remove, EPERM);

  EXPECT_EQ(readFile(folder / "a").error().code, EIO);
  EXPECT_EQ(removeItem(folder / "a").error().code, EPERM);
  // Listing falls under the Read rule, which covers the folder itself as well as what is in it.
  EXPECT_FALSE(contentsOfDirectory(folder).ok());
  EXPECT_TRUE(writeFile(folder / "b", bytesOf("b")).ok());  // only the injected operations fail
  faults_.failPath(docs() / "other", Op::Read);
  ASSERT_TRUE(writeFile(docs() / "otherfile", bytesOf("x")).ok());
  EXPECT_TRUE(readFile(docs() / "otherfile").ok());  // a sibling sharing a name prefix is not covered

  faults_.clearRules();
  EXPECT_EQ(contentOf(folder / "a"), "a");
  EXPECT_TRUE(removeItem(folder).ok());
}

TEST_F(FileSystem, AppendCreatesTheFileAndAppends) {
  fs::path file = docs() / "sub" / "events.log";
  ASSERT_TRUE(createDirectory(file.parent_path(), false).ok());
  {
    Result<FileHandle> h = FileHandle::openForAppending(file);
    ASSERT_TRUE(h.ok()) << h.error().message;
    EXPECT_TRUE(h->write("first\n").ok());
    EXPECT_TRUE(h->write(bytesOf("second\n")).ok());
    EXPECT_TRUE(h->synchronize().ok());
  }
  {
    // The first handle closed at the end of its block, so this open finds an existing file and
    // must add to it, not truncate it.
    Result<FileHandle> h = FileHandle::openForAppending(file);
    ASSERT_TRUE(h.ok());
    EXPECT_TRUE(h->write("third\n").ok());
    EXPECT_TRUE(h->close().ok());
    EXPECT_FALSE(h->write("after close").ok());
  }
  EXPECT_EQ(contentOf(file), "first\nsecond\nthird\n");
  // Two appends from the first handle and one from the second. Opening, synchronizing, closing and
  // the refused write after close add nothing.
  EXPECT_EQ(faults_.writeCount(file), 3u);
}

TEST_F(FileSystem, TheCurrentSandboxIsToldOfEachAppendThatSucceeds) {
  fs::path file = docs() / "events.log";
  std::vector<std::string> told;
  // Appends are reported to the current sandbox, so without this the observer would hear nothing.
  Sandbox::setCurrent(&box_.sandbox());
  // The lambda refers to the local vector told, which ends before box_ does; the observer is
  // removed further down, while told still exists.
  box_->setAppendObserver([&](const fs::path& path, std::string_view bytes) {
    told.push_back(path.filename().string() + ":" + std::string(bytes));
  });
  // Each call opens its own handle, which closes on return, so a rule set between calls meets both
  // the open and the write.
  auto append = [&](std::string_view text) {
    Result<FileHandle> h = FileHandle::openForAppending(file);
    return h.ok() ? h->write(text) : Status(h.error());
  };
  EXPECT_TRUE(append("one\n").ok());
  EXPECT_TRUE(append("two").ok());
  EXPECT_TRUE(writeFile(file, bytesOf("whole")).ok());  // a whole write is no append
  faults_.failPath(file, Op::Write);
  EXPECT_FALSE(append("lost\n").ok());
  faults_.clearRules();
  box_->setAppendObserver({});
  EXPECT_TRUE(append("unobserved\n").ok());
  Sandbox::setCurrent(nullptr);
  // The whole-file write, the failed append and the one made after the observer was removed are
  // all absent.
  EXPECT_EQ(told, (std::vector<std::string>{"events.log:one\n", "events.log:two"}));
}

TEST_F(FileSystem, RealFailuresAreErrorsNamingThePath) {
  fs::path file = docs() / "f";
  ASSERT_TRUE(writeFile(file, bytesOf("x")).ok());
  struct Case {
    const char* name;
    std::function<Status()> call;
    int code;
  };
  // Calls that answer a Result are reduced to a Status, with success mapped to Ok, so that one
  // loop can check them all.
  const Case cases[] = {
      {"write into a missing folder", [&] { return writeFileAtomically(docs() / "none" / "f", {}); }, ENOENT},
      {"plain write into a missing folder", [&] { return writeFile(docs() / "none" / "f", {}); }, ENOENT},
      {"read a missing file",
       [&]() -> Status {
         auto r = readFile(docs() / "missing");
         return r.ok() ? Status(Ok{}) : r.error();
       },
       ENOENT},
      {"read a folder",
       [&]() -> Status {
         auto r = readFile(docs());
         return r.ok() ? Status(Ok{}) : r.error();
       },
       EISDIR},
      {"atomic write over a folder", [&] { return writeFileAtomically(box_->cachesDirectory(), {}); },
       EISDIR},
      {"relative path", [&] { return writeFile("relative.txt", {}); }, EINVAL},
      {"remove a missing item", [&] { return removeItem(docs() / "missing"); }, ENOENT},
      {"list a file",
       [&]() -> Status {
         auto r = contentsOfDirectory(file);
         return r.ok() ? Status(Ok{}) : r.error();
       },
       ENOTDIR},
      {"append under a file",
       [&]() -> Status {
         // A path component that is a regular file gives ENOTDIR, where a missing one would give
         // ENOENT.
         auto h = FileHandle::openForAppending(file / "x");
         return h.ok() ? Status(Ok{}) : h.error();
       },
       ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = c.call();
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().domain, kPosixErrorDomain);
    EXPECT_EQ(s.error().code, c.code) << s.error().message;
  }
  EXPECT_FALSE(fileExists("relative.txt"));
  // Neither a stray temporary file nor the missing folder "none" was created by the failed calls.
  EXPECT_EQ(names(docs()), std::vector<std::string>{"f"});
}

TEST_F(FileSystem, CreateDirectory) {
  fs::path file = docs() / "plain";
  ASSERT_TRUE(writeFile(file, {}).ok());
  struct Case {
    const char* name;
    fs::path path;
    bool intermediates;
    int code;  // 0 for success
  };
  // An existing folder is an error only without intermediates. A regular file at the path, or in
  // place of a parent, is ENOTDIR when intermediates are asked for.
  const Case cases[] = {
      {"new folder", docs() / "a", false, 0},
      {"existing folder without intermediates", docs(), false, EEXIST},
      {"existing folder with intermediates", docs(), true, 0},
      {"missing parent without intermediates", docs() / "x" / "y", false, ENOENT},
      {"missing parents with intermediates", docs() / "p" / "q" / "r", true, 0},
      {"a file in the way", file / "sub", true, ENOTDIR},
      {"the path is a file", file, true, ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = createDirectory(c.path, c.intermediates);
    // Success is mapped to 0, so one comparison covers both kinds of case and prints the message
    // on a mismatch.
    EXPECT_EQ(s.ok() ? 0 : s.error().code, c.code) << (s.ok() ? "" : s.error().message);
    if (c.code == 0) {
      EXPECT_TRUE(isDirectory(c.path));
    }
  }
  faults_.failPath(docs() / "denied", Op::CreateDirectory);
  Status denied = createDirectory(docs() / "denied", true);
  ASSERT_FALSE(denied.ok());
  EXPECT_EQ(denied.error().code, EACCES);
  EXPECT_FALSE(fileExists(docs() / "denied"));
}

TEST_F(FileSystem, ListingIsSortedAndRemovalTakesWholeTrees) {
  // Created out of order, so a sorted listing cannot come from the order of creation.
  for (const char* name : {"b", "a", "c.txt", ".hidden"}) ASSERT_TRUE(writeFile(docs() / name, {}).ok());
  ASSERT_TRUE(createDirectory(docs() / "tree" / "deep", true).ok());
  ASSERT_TRUE(writeFile(docs() / "tree" / "deep" / "leaf", bytesOf("x")).ok());
  // The dot has a lower byte value than the letters, so the hidden file comes first; it is listed
  // like any other.
  EXPECT_EQ(names(docs()), (std::vector<std::string>{".hidden", "a", "b", "c.txt", "tree"}));

  EXPECT_TRUE(removeItem(docs() / "tree").ok());
  EXPECT_TRUE(removeItem(docs() / "a").ok());
  EXPECT_EQ(names(docs()), (std::vector<std::string>{".hidden", "b", "c.txt"}));
}

TEST_F(FileSystem, MoveRefusesToReplaceAndKeepsBoth) {
  fs::path from = docs() / "from", to = docs() / "to";
  ASSERT_TRUE(writeFile(from, bytesOf("from")).ok());
  ASSERT_TRUE(writeFile(to, bytesOf("to")).ok());
  Status s = moveItem(from, to);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, EEXIST);
  EXPECT_EQ(contentOf(from), "from");
  EXPECT_EQ(contentOf(to), "to");

  // With the destination gone the same move goes through, so its existence was the sole obstacle.
  ASSERT_TRUE(removeItem(to).ok());
  ASSERT_TRUE(moveItem(from, to).ok());
  EXPECT_FALSE(fileExists(from));
  EXPECT_EQ(contentOf(to), "from");
  EXPECT_EQ(moveItem(from, docs() / "again").error().code, ENOENT);
}

}  // namespace
}  // namespace foundation
