// The POSIX side of the sequence mode's output: the look at the file before
// it is opened, the lock, the read in pieces, and writes of whole lines
// that a failure cuts back. Every wait here ends at a stop request: the
// stop handlers do not restart interrupted calls.
#include "BFileWriter.h"

#include "Texts.h"

#include "quorvel/Error.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::cli {

namespace {

std::string SystemMessage(const std::string& What, const std::string& Name, int Code) {
  return "cannot " + What + " " + Quote(Name) + ": " + std::strerror(Code);
}

// A FIFO, a terminal or a device would block the read, never end it, or
// take no lock; only a regular file can be resumed and cut back.
void RequireRegularFile(const struct stat& Status, const std::string& Name) {
  if (S_ISDIR(Status.st_mode))
    throw Error(SystemMessage("open", Name, EISDIR));
  if (!S_ISREG(Status.st_mode))
    throw Error(Quote(Name) +
                " is not a regular file: --output takes a regular file or a new name");
}

} // namespace

BFileWriter::BFileWriter(std::optional<std::string> Path, const std::atomic<bool>& StopRequest)
    : FileName(std::move(Path)), Stop(StopRequest), Fd(FileName ? -1 : STDOUT_FILENO) {}

BFileWriter::~BFileWriter() {
  if (FileName && Fd >= 0)
    close(Fd);
}

std::optional<std::int32_t> BFileWriter::Open(const FileKind& Kind, std::int32_t From,
                                              std::int32_t To) {
  if (!FileName)
    return From;
  const std::string& Name = *FileName;
  // Looked at before the open, so that a FIFO or a device is never opened.
  struct stat Status {};
  if (stat(Name.c_str(), &Status) == 0)
    RequireRegularFile(Status, Name);
  else if (errno != ENOENT)
    throw Error(SystemMessage("open", Name, errno));
  // O_NONBLOCK: should the name become a FIFO between the look and the
  // open, the open does not wait for its other end.
  Fd = open(Name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (Fd < 0) {
    if (errno == EINTR && Stop.load())
      return std::nullopt;
    throw Error(SystemMessage("open", Name, errno));
  }
  if (fstat(Fd, &Status) != 0)
    throw Error(SystemMessage("open", Name, errno));
  RequireRegularFile(Status, Name);
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw Error(Quote(Name) +
                  " is being written by another run: one run at a time writes a file, and the "
                  "other holds it until it ends");
    throw Error(SystemMessage("lock", Name, errno));
  }

  FileParser Parser(Name);
  char Buffer[65536];
  for (;;) {
    if (Stop.load())
      return std::nullopt;
    const ssize_t Count = read(Fd, Buffer, sizeof Buffer);
    if (Count < 0 && errno == EINTR)
      continue;
    if (Count < 0)
      throw Error(SystemMessage("read", Name, errno));
    if (Count == 0)
      break;
    Parser.Feed(std::string_view(Buffer, static_cast<std::size_t>(Count)));
  }
  const ParsedFile Existing = Parser.Finish();
  const std::int32_t Start = ResumeFrom(Existing, Kind, From, To, Name);
  if (Existing.Torn) {
    int Result = 0;
    do
      Result = ftruncate(Fd, static_cast<off_t>(Existing.WholeSize));
    while (Result != 0 && errno == EINTR);
    if (Result != 0)
      throw Error(SystemMessage("cut the torn last line of", Name, errno));
  }
  Kept = Existing.WholeSize;
  LineEnd = Existing.LineEnd;
  if (Existing.Empty && !Write(HeaderLine(Kind)))
    return std::nullopt;
  return Start;
}

bool BFileWriter::WriteTerm(std::int32_t N, TermCount Count) {
  return Write(TermLine(N, Count, LineEnd));
}

// One write for the whole text where the system takes it so: a process
// killed between two lines leaves whole lines only. The data reaches the
// disk before the next line starts, so that a crash of the machine cannot
// leave more than the last line torn.
bool BFileWriter::Write(const std::string& Text) {
  const auto Fail = [&](int Code) {
    if (!FileName)
      throw Error(std::string("cannot write to standard output: ") + std::strerror(Code));
    std::string Message = SystemMessage("write to", *FileName, Code);
    int Result = 0;
    do
      Result = ftruncate(Fd, static_cast<off_t>(Kept));
    while (Result != 0 && errno == EINTR);
    if (Result != 0)
      Message += "; cutting it back to its whole lines failed as well: " +
                 std::string(std::strerror(errno));
    throw Error(Message);
  };
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Count = write(Fd, Text.data() + Done, Text.size() - Done);
    if (Count > 0) {
      Done += static_cast<std::size_t>(Count);
      continue;
    }
    if (Count < 0 && errno == EINTR) {
      // Begun, a line is finished, so that what was written stays whole.
      if (Done == 0 && Stop.load())
        return false;
      continue;
    }
    Fail(Count < 0 ? errno : EIO);
  }
  if (FileName) {
    int Result = 0;
    do
      Result = fdatasync(Fd);
    while (Result != 0 && errno == EINTR);
    // EINVAL: a file system that cannot sync, where the write is all there is.
    if (Result != 0 && errno != EINVAL)
      Fail(errno);
  }
  Kept += Text.size();
  return true;
}

bool BFileWriter::ToTerminal() const {
  return !FileName && isatty(STDOUT_FILENO) == 1;
}

} // namespace quorvel::cli
