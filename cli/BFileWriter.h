// The b-file writer: where the sequence mode's lines (BFileLines.h) go,
// standard output or a b-file that one run at a time locks, reads back to
// resume, and only ever appends whole lines to, each on the disk before
// the next.
#pragma once

#include "BFileLines.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::cli {

class BFileWriter {
public:
  // Path: the file, or nothing for standard output. Stop: the stop request,
  // honoured while the file is opened and read and while a write waits.
  BFileWriter(std::optional<std::string> Path, const std::atomic<bool>& Stop);
  BFileWriter(const BFileWriter&) = delete;
  BFileWriter& operator=(const BFileWriter&) = delete;
  ~BFileWriter();

  // Opens the file and finds where the run starts: after the terms it
  // already holds. The file must be a regular file or a new name, and no
  // other run may hold it: it stays locked (flock) until this object goes.
  // It is changed only once it has been read and found to fit: a torn last
  // line is cut off, and a new file gets its header. Nothing when a stop
  // request came first. Raises quorvel::Error, with the file left as it was.
  std::optional<std::int32_t> Open(const FileKind& Kind, std::int32_t From, std::int32_t To);

  // Appends one term line, in the line ends of the file. False when a stop
  // request came while the write waited and before any of it went out.
  // Raises quorvel::Error when the write fails; a file is first cut back to
  // the whole lines it held before, so that a later run resumes it.
  bool WriteTerm(std::int32_t N, TermCount Count);

  bool ToTerminal() const;

private:
  bool Write(const std::string& Text);

  std::optional<std::string> FileName;
  const std::atomic<bool>& Stop;
  int Fd;
  // The bytes of whole lines in the file.
  std::size_t Kept = 0;
  std::string LineEnd = "\n";
};

} // namespace quorvel::cli
