/*
 * Checks file access against real temporary directories: creating, replacing, renaming, searching
 * drives by 8.3 name, and printing to a device, a FIFO or a command. The fixture makes one such
 * directory drive C and builds the drive table and the file system on top of it. Opening gives a
 * file or an error, and the effects are then confirmed through std::filesystem and plain reads,
 * independently of the code under test. The last tests cover the test double with its planned
 * failures, a program run in the current drive's directory, and read-ahead buffering.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "pc/linux/linux_file_system.h"
#include "pc/linux/linux_platform.h"
#include "tests/support/file_contents.h"
#include "tests/support/test_file_system.h"
#include "tests/support/test_platform.h"

namespace tolvar::testing {
namespace {

namespace fs = std::filesystem;

FileError put(WriteFile& f, std::string_view text) {
  return f.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The odd buffer size makes even small files take several reads: 130 bytes come as 18 full buffers
// and 4 more. A read error ends the loop just like the end of the file, so callers compare the
// content.
std::string read_all(ReadFile& f) {
  std::string out;
  uint8_t buf[7];
  for (int n; (n = f.read(buf, sizeof buf)) > 0;) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

class FileSystemTest : public ::testing::Test {
 protected:
  fs::path c() const { return dir.path(); }
  // The order of these members matters: the drives are built from the directory and the file
  // system from the drives, and they are torn down in reverse.
  TempDir dir;
  Drives drives{dir.str()};
  linux_pc::LinuxFileSystem files{drives, ""};
};

TEST_F(FileSystemTest, CreateWriteTruncateAndReadBack) {
  Opened<WriteFile> w = files.create_new("NEW.TXT");
  ASSERT_TRUE(w) << file_error_text(w.error);
  // 256 bytes are two full records of 128. The truncate that follows cuts the second one back to 2
  // bytes, for a length of 130.
  EXPECT_EQ(put(*w.file, std::string(256, 'r')), FileError::kNone);
  // Record padding dropped: the file ends at its true length.
  EXPECT_EQ(w.file->truncate(130), FileError::kNone);
  EXPECT_EQ(w.file->close(), FileError::kNone);
  // A write after close() fails and must leave the file alone, which the length check below
  // confirms.
  EXPECT_EQ(put(*w.file, "late"), FileError::kFailed);
  EXPECT_EQ(read_file(c() / "NEW.TXT"), std::string(130, 'r'));

  Opened<ReadFile> r = files.open_read("NEW.TXT");
  ASSERT_TRUE(r);
  EXPECT_EQ(r.file->size(), 130);
  EXPECT_EQ(read_all(*r.file), std::string(130, 'r'));
  EXPECT_EQ(files.open_read("NONE.TXT").error, FileError::kNotFound);
}

TEST_F(FileSystemTest, CreatingNeverFollowsASymbolicLink) {
  TempDir elsewhere;
  fs::path target = elsewhere.write("TARGET", "precious");
  fs::create_symlink(target, c() / "LINK.TXT");
  fs::create_symlink(elsewhere.path() / "MISSING", c() / "DANGLE.TXT");

  // A link counts as an existing name even if it leads nowhere. Were the dangling one followed,
  // the file MISSING would appear in the other directory.
  EXPECT_EQ(files.create_new("LINK.TXT").error, FileError::kExists);
  EXPECT_EQ(files.create_new("DANGLE.TXT").error, FileError::kExists);
  EXPECT_FALSE(fs::exists(elsewhere.path() / "MISSING"));

  // Replacing takes away the link itself and puts a new file at its name, so the file it led to
  // keeps its content.
  Opened<WriteFile> w = files.create_replacing("LINK.TXT");
  ASSERT_TRUE(w);
  put(*w.file, "new");
  w.file->close();
  EXPECT_FALSE(fs::is_symlink(c() / "LINK.TXT"));
  EXPECT_EQ(read_file(c() / "LINK.TXT"), "new");
  EXPECT_EQ(read_file(target), "precious");

  fs::create_directory(c() / "SUB");
  // A directory at the name is refused, and it must still be there afterwards.
  EXPECT_EQ(files.create_replacing("SUB").error, FileError::kNotRegular);
  EXPECT_TRUE(fs::is_directory(c() / "SUB"));
}

TEST_F(FileSystemTest, OpeningForReadingRefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(mkfifo((c() / "PIPE.CMD").c_str(), 0600), 0);  // no writer: open would block
  fs::create_directory(c() / "DIR.CMD");
  for (const char* name : {"PIPE.CMD", "DIR.CMD", "/dev/null"})
    EXPECT_EQ(files.open_read(name).error, FileError::kNotRegular) << name;
  // A symbolic link to a regular file is read through.
  dir.write("REAL.CMD", "abc");
  fs::create_symlink(c() / "REAL.CMD", c() / "ALIAS.CMD");
  Opened<ReadFile> r = files.open_read("ALIAS.CMD");
  ASSERT_TRUE(r);
  EXPECT_EQ(read_all(*r.file), "abc");
}

// Renaming onto a taken name fails and leaves both files as they were. Removing a link takes away
// the link and not its target, and a directory is refused.
TEST_F(FileSystemTest, RenameNeverReplacesAndRemoveTakesOnlyTheName) {
  dir.write("A.TXT", "a");
  dir.write("B.TXT", "b");
  EXPECT_EQ(files.rename("A.TXT", "B.TXT"), FileError::kExists);
  EXPECT_EQ(read_file(c() / "A.TXT"), "a");
  EXPECT_EQ(read_file(c() / "B.TXT"), "b");
  EXPECT_EQ(files.rename("A.TXT", "C.TXT"), FileError::kNone);
  EXPECT_EQ(read_file(c() / "C.TXT"), "a");
  EXPECT_EQ(files.rename("A.TXT", "D.TXT"), FileError::kNotFound);

  TempDir elsewhere;
  fs::path target = elsewhere.write("T", "t");
  fs::create_symlink(target, c() / "L.TXT");
  EXPECT_EQ(files.remove("L.TXT"), FileError::kNone);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(files.remove("L.TXT"), FileError::kNotFound);
  fs::create_directory(c() / "SUB");
  EXPECT_EQ(files.remove("SUB"), FileError::kNotRegular);
}

// What a received file is written into and how it takes its name: a
// hidden new file of its own, and a rename that puts it in place of a file
// or a link (never through the link), never of a directory.
TEST_F(FileSystemTest, TemporaryFilesAndReplacing) {
  TempDir other;
  std::string temp;
  Opened<WriteFile> w = files.create_temporary("", temp);
  ASSERT_TRUE(w) << file_error_text(w.error);
  EXPECT_EQ(fs::path(temp).parent_path(), c());
  EXPECT_EQ(fs::path(temp).filename().string().front(), '.');
  // A search pattern of eleven "?" matches every 8.3 name. Finding nothing shows that the
  // temporary file stays out of directory searches while it is being written.
  FileControlBlock all;
  all.name.fill('?');
  EXPECT_TRUE(drives.find(all).empty());
  std::string second;
  // A second file in the same directory while the first still exists, so the names have to differ.
  ASSERT_TRUE(files.create_temporary(c().string(), second));
  EXPECT_NE(temp, second);
  EXPECT_EQ(put(*w.file, "new"), FileError::kNone);
  EXPECT_EQ(w.file->close(), FileError::kNone);

  fs::path target = other.path() / "TARGET";
  std::ofstream(target) << "precious";
  fs::create_symlink(target, c() / "LINK.TXT");
  // The temporary file takes over the name LINK.TXT. The link is gone, and its target still holds
  // "precious".
  EXPECT_EQ(files.replace(temp, "LINK.TXT"), FileError::kNone);
  EXPECT_FALSE(fs::is_symlink(c() / "LINK.TXT"));
  EXPECT_EQ(read_file(c() / "LINK.TXT"), "new");
  EXPECT_EQ(read_file(target), "precious");

  fs::create_directory(c() / "DIR.TXT");
  EXPECT_EQ(files.replace(second, "DIR.TXT"), FileError::kNotRegular);
  EXPECT_TRUE(fs::is_directory(c() / "DIR.TXT"));
  EXPECT_TRUE(files.is_directory("DIR.TXT"));
  EXPECT_FALSE(files.is_directory("LINK.TXT"));

  // lookup() sees files; lookup_any() anything at the name.
  fs::create_symlink(other.path() / "NOWHERE", c() / "dangling.txt");
  // The dangling link has no file behind it, so lookup() passes over it and lookup_any() reports
  // it. Both ignore case, and the path that comes back is spelled as on disk.
  EXPECT_FALSE(files.lookup("", "DANGLING.TXT"));
  EXPECT_EQ(files.lookup_any("", "DANGLING.TXT"), c().string() + "/dangling.txt");
  EXPECT_FALSE(files.lookup("", "DIR.TXT"));
  EXPECT_EQ(files.lookup_any("", "dir.txt"), c().string() + "/DIR.TXT");
  EXPECT_FALSE(files.lookup_any("", "NONE.TXT"));
}

// What a server may serve: regular files of its directory, and links only
// when what they lead to is inside the directory too.
TEST_F(FileSystemTest, ASearchInsideTheDirectorySkipsLinksOut) {
  TempDir outside;
  std::ofstream(outside.path() / "SECRET") << "secret";
  std::ofstream(c() / "PLAIN.TXT") << "plain";
  fs::create_directory(c() / "sub");
  std::ofstream(c() / "sub" / "deep") << "deep";
  fs::create_symlink(outside.path() / "SECRET", c() / "PASSWD");
  fs::create_symlink(c() / "PLAIN.TXT", c() / "SAME.TXT");
  // A relative link is read from the directory that holds it, so this one stays inside.
  fs::create_symlink("sub/deep", c() / "DEEP");
  // Climbs out through the parent directory that both temporary directories share.
  fs::create_symlink("../" + outside.path().filename().string() + "/SECRET", c() / "UP");
  fs::create_directory(c() / "ALL");
  fs::create_symlink(outside.path(), c() / "sub" / "out");
  // Looks like a path inside the directory, but sub/out is itself a link that leads out. Judging
  // the text of the link would not be enough; the whole path has to be resolved.
  fs::create_symlink("sub/out/SECRET", c() / "VIA");
  auto names = [&](Drives::Reach reach) {
    std::vector<std::string> n;
    FileControlBlock all;
    all.name.fill('?');
    for (const DirEntry& e : drives.find(all, reach)) n.push_back(text_of_name83(e.name));
    return n;
  };
  // Links count as files when a file is behind them, while the directories "ALL" and "sub" do not
  // appear. The vectors are compared in order, so the search must return sorted names.
  EXPECT_EQ(names(Drives::Reach::kAny),
            (std::vector<std::string>{"DEEP", "PASSWD", "PLAIN.TXT", "SAME.TXT", "UP", "VIA"}));
  // PASSWD, UP and VIA drop out because their targets lie outside. DEEP and SAME.TXT stay although
  // they are links too.
  EXPECT_EQ(names(Drives::Reach::kInside),
            (std::vector<std::string>{"DEEP", "PLAIN.TXT", "SAME.TXT"}));
  // Opened for serving, a file is looked at where it really is.
  EXPECT_EQ(files.open_read_inside("PASSWD", "").error, FileError::kLink);
  EXPECT_EQ(files.open_read_inside(c().string() + "/VIA", c().string()).error, FileError::kLink);
  Opened<ReadFile> same = files.open_read_inside("SAME.TXT", "");
  ASSERT_TRUE(same);
  EXPECT_EQ(read_all(*same.file), "plain");
  // The limit belongs to open_read_inside alone. The ordinary open still follows the same link.
  EXPECT_TRUE(files.open_read("PASSWD"));
}

TEST_F(FileSystemTest, RelativeNamesFollowTheCurrentDriveNotTheWorkingDirectory) {
  TempDir b;
  ASSERT_TRUE(drives.map('B', b.str()));
  fs::path cwd = fs::current_path();
  // Drives are numbered from A as 1, so this makes B current. The working directory of the process
  // must not change with it.
  ASSERT_TRUE(drives.select(2));
  EXPECT_EQ(fs::current_path(), cwd);
  Opened<WriteFile> w = files.create_new("ON-B.TXT");
  ASSERT_TRUE(w);
  w.file->close();
  EXPECT_TRUE(fs::exists(b.path() / "ON-B.TXT"));
  EXPECT_TRUE(files.exists("ON-B.TXT"));
  EXPECT_EQ(files.resolve("/abs/X"), "/abs/X");
  FileControlBlock fcb;
  // Drive 3 is C, named outright, so the path lies there although B is current. The name comes out
  // in capitals, and no such file needs to exist for path_of().
  fcb.drive = 3;
  fcb.name = *name83_of("readme");
  EXPECT_EQ(files.path_of(fcb), dir.str() + "/README");
  // A drive of a relative directory names it below the start directory,
  // whichever drive is the default.
  fs::create_directory(c() / "sub");
  dir.write("sub/IN-SUB.TXT", "s");
  // Mapped while B is current, yet it resolves below drive C's directory. The path found must also
  // open from here, so it cannot depend on the current drive.
  ASSERT_TRUE(drives.map('E', "sub"));
  EXPECT_EQ(drives.dir(5), dir.str() + "/sub");
  FileControlBlock in_sub;
  in_sub.drive = 5;
  in_sub.name = *name83_of("in-sub.txt");
  std::optional<DirEntry> found = files.find_one(in_sub);
  ASSERT_TRUE(found);
  EXPECT_TRUE(files.open_read(found->path)) << found->path;
  // A drive whose directory is gone cannot be made current.
  TempDir gone;
  std::string gone_dir = gone.str();
  drives.map('D', gone_dir);
  fs::remove_all(gone_dir);
  // The failed select must leave B as the default drive.
  EXPECT_FALSE(drives.select(4));
  EXPECT_EQ(drives.default_drive(), 2);
}

TEST_F(FileSystemTest, NamesThatDifferOnlyInCaseResolveToTheFirstInByteOrder) {
  dir.write("read.me", "lower");
  dir.write("Read.Me", "mixed");
  fs::create_directory(c() / "READ.ME");  // a directory is never the file
  // In byte order the names run READ.ME, Read.Me, read.me, as capitals come before small letters.
  // The first is a directory and is passed over, so Read.Me is the answer. A name spelled exactly
  // as on disk wins over that order, as the next line shows.
  EXPECT_EQ(files.lookup("", "READ.ME"), dir.str() + "/Read.Me");
  EXPECT_EQ(files.lookup("", "read.me"), dir.str() + "/read.me");
  EXPECT_EQ(files.lookup(dir.str(), "nothing"), std::nullopt);
  FileControlBlock fcb;
  fcb.name = *name83_of("READ.ME");
  std::optional<DirEntry> found = files.find_one(fcb);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, dir.str() + "/Read.Me");
  // Both files fit the pattern, but one 8.3 name gives one entry, so a caller cannot get the same
  // name twice.
  EXPECT_EQ(files.find(fcb).size(), 1u);
}

TEST_F(FileSystemTest, WriteErrorsAreTold) {
  // /dev/full fails every write with "no space left".
  linux_pc::LinuxFileSystem full(drives, "/dev/full");
  Opened<WriteFile> p = full.open_printer();
  ASSERT_TRUE(p);
  EXPECT_EQ(put(*p.file, "x"), FileError::kDiskFull);
  // An errno without a closer match becomes kFailed, and a read-only file system counts as access
  // denied.
  EXPECT_EQ(linux_pc::file_error_of(EIO), FileError::kFailed);
  EXPECT_EQ(linux_pc::file_error_of(EROFS), FileError::kDenied);
}

TEST_F(FileSystemTest, ThePrinterIsNeverCreatedAndNeverBlocksInOpen) {
  std::string missing = dir.str() + "/lp";
  // A wrong printer path must be reported. Creating it would let the output vanish into an
  // ordinary file.
  EXPECT_EQ(linux_pc::LinuxFileSystem(drives, missing).open_printer().error, FileError::kNotFound);
  EXPECT_FALSE(fs::exists(missing));

  std::string fifo = dir.str() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nobody reads this FIFO, and opening one for writing normally waits for a reader. Here it has
  // to fail at once.
  EXPECT_FALSE(linux_pc::LinuxFileSystem(drives, fifo).open_printer());

  TempDir elsewhere;
  fs::path target = elsewhere.write("T", "t");
  fs::create_symlink(target, c() / "lplink");
  EXPECT_EQ(linux_pc::LinuxFileSystem(drives, dir.str() + "/lplink").open_printer().error,
            FileError::kLink);

  // An existing file is added to at its end.
  fs::path log = dir.write("printed", "old ");
  // The file system object is a temporary and is gone after this statement, so the opened file
  // must not refer back to it.
  Opened<WriteFile> p = linux_pc::LinuxFileSystem(drives, log.string()).open_printer();
  ASSERT_TRUE(p);
  EXPECT_EQ(put(*p.file, "new"), FileError::kNone);
  // What has gone to the printer cannot be taken back, so truncate is refused and the text stays.
  EXPECT_EQ(p.file->truncate(0), FileError::kFailed);
  EXPECT_EQ(p.file->close(), FileError::kNone);
  EXPECT_EQ(read_file(log), "old new");
}

TEST_F(FileSystemTest, APrinterCommandGetsTheBytesAndItsFailureIsReported) {
  fs::path out = c() / "out";
  // A leading "|" makes the rest a shell command that gets the bytes on its input. The path is
  // quoted for the shell.
  linux_pc::LinuxFileSystem good(drives, "|cat > '" + out.string() + "'");
  Opened<WriteFile> p = good.open_printer();
  ASSERT_TRUE(p);
  EXPECT_EQ(put(*p.file, "form\f"), FileError::kNone);
  // close() has to wait for the command to end, because the file it writes is read right after.
  EXPECT_EQ(p.file->close(), FileError::kNone);
  EXPECT_EQ(read_file(out), "form\f");

  linux_pc::LinuxFileSystem bad(drives, "|cat >/dev/null; exit 3");
  p = bad.open_printer();
  ASSERT_TRUE(p);
  put(*p.file, "x");
  // The writes may all succeed, so the exit status of 3 can first be reported here.
  EXPECT_EQ(p.file->close(), FileError::kFailed);

  // A command that reads nothing: the writes fail, the program goes on.
  linux_pc::LinuxFileSystem deaf(drives, "|exit 0");
  p = deaf.open_printer();
  ASSERT_TRUE(p);
  FileError e = FileError::kNone;
  // Early writes can still fit into the pipe, so the loop goes on until one fails. Its limit is 64
  // times 4096, or 262144 bytes. Writing to a command that has ended must give an error and not
  // stop the program with SIGPIPE.
  for (int i = 0; i < 64 && e == FileError::kNone; ++i) e = put(*p.file, std::string(4096, 'x'));
  EXPECT_EQ(e, FileError::kFailed);
}

TEST_F(FileSystemTest, APrinterThatTakesNothingFailsInsteadOfHoldingTheProgram) {
  // A FIFO whose reader never reads: the writes fill it, then fail.
  std::string fifo = dir.str() + "/stuck";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened first, as a FIFO without a reader is refused. O_NONBLOCK lets that open
  // return before there is a writer.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  linux_pc::LinuxFileSystem stuck(drives, fifo);
  stuck.set_printer_patience(100);
  Opened<WriteFile> p = stuck.open_printer();
  ASSERT_TRUE(p);
  FileError e = FileError::kNone;
  // 262144 bytes at most, well over the usual 65536 of a Linux pipe, so the FIFO is sure to fill
  // up and run out the patience set above.
  for (int i = 0; i < 64 && e == FileError::kNone; ++i) e = put(*p.file, std::string(4096, 'x'));
  EXPECT_EQ(e, FileError::kFailed);
  close(reader);

  // A command that reads nothing and never ends is ended at close.
  fs::path pid_file = c() / "pid";
  // The shell writes its own process number, and exec then turns that same process into the sleep,
  // so the number in the file is that of the process to be ended.
  linux_pc::LinuxFileSystem asleep(drives,
                                   "|echo $$ > '" + pid_file.string() + "'; exec sleep 100");
  asleep.set_printer_patience(100);
  p = asleep.open_printer();
  ASSERT_TRUE(p);
  // Waits up to 500 times 10 ms, or 5 seconds, for the number to be written. Closing earlier could
  // end the command before it got that far.
  for (int i = 0; i < 500 && read_file(pid_file).empty(); ++i) usleep(10000);
  EXPECT_EQ(p.file->close(), FileError::kFailed);
  pid_t child = std::stoi(read_file(pid_file));
  // Signal 0 delivers nothing and only asks whether the process exists. One that had ended but was
  // not yet waited for would still be found.
  EXPECT_NE(kill(child, 0), 0) << "the command was ended and reaped";
}

TEST(TestFileSystemTest, AFullDiskAndAFailingWriteAreToldApart) {
  TempDir dir;
  Drives drives(dir.str());
  TestFileSystem files(drives);
  for (FileError error : {FileError::kDiskFull, FileError::kFailed}) {
    // The limit falls inside the second write: 128 bytes fit, then 72 of the next 128 do, and that
    // write and the one after it report the error. Arming it again for the second round starts the
    // count anew.
    files.fail_writes_after(200, error);
    Opened<WriteFile> w = files.create_replacing("BIG.DAT");
    ASSERT_TRUE(w);
    EXPECT_EQ(put(*w.file, std::string(128, 'a')), FileError::kNone);
    EXPECT_EQ(put(*w.file, std::string(128, 'b')), error);
    EXPECT_EQ(put(*w.file, "c"), error);
    w.file->close();
    // What fitted is on disk, the rest is not.
    EXPECT_EQ(read_file(dir.path() / "BIG.DAT"), std::string(128, 'a') + std::string(72, 'b'));
  }
  files.fail_creates(FileError::kDenied);
  EXPECT_EQ(files.create_new("X").error, FileError::kDenied);
}

TEST(TestFileSystemTest, ThePrinterRecordsWhatItIsSent) {
  TempDir dir;
  Drives drives(dir.str());
  TestFileSystem files(drives);
  for (const char* text : {"one\f", "two\f"}) {
    // No call to close(): each file is closed as it goes out of scope at the end of the round, and
    // printer_closes() counts that too.
    Opened<WriteFile> p = files.open_printer();
    ASSERT_TRUE(p);
    put(*p.file, text);
  }
  EXPECT_EQ(files.printer_output(), "one\ftwo\f");
  EXPECT_EQ(files.printer_opens(), 2);
  EXPECT_EQ(files.printer_closes(), 2);
  files.fail_printer(FileError::kFailed);
  EXPECT_EQ(files.open_printer().error, FileError::kFailed);
}

TEST(LinuxPlatformTest, AProgramRunsInTheCurrentDrivesDirectory) {
  TempDir c, b;
  int in[2], out[2];
  // O_CLOEXEC keeps these descriptors out of the program that is started below.
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  {
    // The inner block destroys the platform, and with it the console, before the descriptors they
    // use are closed.
    linux_pc::LinuxPlatform platform(linux_pc::make_plain_console(in[0], out[1]), c.str());
    platform.drives().map('B', b.str());
    ASSERT_TRUE(platform.drives().select(2));
    EXPECT_EQ(
        platform.run_program({"/bin/sh", "-c", "pwd > where"}, Platform::AfterProgram::kDrawAtOnce),
        0);
    platform.shutdown();
  }
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
  // The expected path is made canonical because the temporary directory may itself be reached
  // through a link, which pwd need not show.
  EXPECT_EQ(read_file(b.path() / "where"), fs::canonical(b.path()).string() + "\n");
  EXPECT_FALSE(fs::exists(c.path() / "where"));
}

// A file in memory that counts the reads made of it; they fail from the
// `fail_at`-th on (0: never).
struct CountedFile : ReadFile {
  std::string bytes;
  size_t at = 0;
  std::vector<size_t> calls;  // the size each read asked for
  int fail_at = 0;

  int read(uint8_t* buf, int n) override {
    // Recorded before the failure check, so the call that fails is counted too, and fail_at = 2
    // lets exactly one read succeed.
    calls.push_back(static_cast<size_t>(n));
    if (fail_at != 0 && static_cast<int>(calls.size()) >= fail_at) return -1;
    // Past the end this comes to 0, which is how the end of the file is told.
    const size_t k = std::min(static_cast<size_t>(n), bytes.size() - at);
    std::memcpy(buf, bytes.data() + at, k);
    at += k;
    return static_cast<int>(k);
  }
  int64_t size() const override { return static_cast<int64_t>(bytes.size()); }
};

std::string pattern(size_t n) {
  std::string s(n, 0);
  // i * 7 alone repeats every 256 bytes; i / 251 shifts it along. Byte 0 is 0, but byte 256 is
  // 1792 + 1, which is 1 in a char's 8 bits. Pieces that were swapped or read twice would
  // therefore show.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(BufferedFiles, RecordsAreReadInLargePiecesAndArriveWhole) {
  const size_t size = 3 * ReadAheadFile::kPiece + 1000;
  auto source = std::make_unique<CountedFile>();
  source->bytes = pattern(size);
  // The reference stays good after the move, since only the ownership changes hands and the object
  // itself stays where it is.
  CountedFile& in = *source;
  ReadAheadFile reader(std::move(source));
  std::string out;
  uint8_t record[128];
  for (int n; (n = reader.read(record, sizeof record)) > 0;)
    out.append(reinterpret_cast<char*>(record), static_cast<size_t>(n));
  EXPECT_EQ(reader.size(), static_cast<int64_t>(size));
  EXPECT_EQ(out, in.bytes);
  // Four pieces, and the read that found the end.
  EXPECT_EQ(in.calls, (std::vector<size_t>(5, ReadAheadFile::kPiece)));
}

TEST(BufferedFiles, AReadErrorComesThroughTheReadAhead) {
  auto source = std::make_unique<CountedFile>();
  // The first read fills one piece and the second, for the last 10 bytes, fails. The caller must
  // get -1 then, and not a 0 that would pass for the end of the file.
  source->bytes = pattern(ReadAheadFile::kPiece + 10);
  source->fail_at = 2;
  ReadAheadFile reader(std::move(source));
  std::vector<uint8_t> buf(ReadAheadFile::kPiece);
  EXPECT_EQ(reader.read(buf.data(), static_cast<int>(buf.size())),
            static_cast<int>(ReadAheadFile::kPiece));
  EXPECT_EQ(reader.read(buf.data(), 10), -1);
}

}  // namespace
}  // namespace tolvar::testing
