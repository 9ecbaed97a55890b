// One process for the end-to-end tests of quorvel-cli, started as a user or
// a script would start it: standard output and standard error captured
// (standard error on a pseudo-terminal when asked), signals sent from
// outside and their handling watched, exit status or ending signal read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::test {

using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

struct Outcome {
  bool Exited = false; // false: ended by a signal
  int ExitStatus = -1;
  int Signal = 0; // the signal that ended it
  std::string Out;
  std::string Err;
};

// That the program ended by itself, not by a signal, with Status: where
// every check of a run's outcome begins.
inline void ExpectExit(const Outcome& Result, int Status) {
  EXPECT_TRUE(Result.Exited) << "ended by signal " << Result.Signal;
  EXPECT_EQ(Result.ExitStatus, Status) << Result.Err;
}

// How a program is started, beyond its arguments.
struct Setup {
  // The whole locale of the program: the caller's LANG and LC_* are dropped.
  Strings Locale{"LC_ALL=C"};
  // Standard error on a pseudo-terminal in raw mode, so that its bytes
  // arrive unchanged, instead of a pipe.
  bool OnTerminal = false;
  // Standard output opened on this file instead of a pipe.
  const char* OutFile = nullptr;
  // Started with SIGINT ignored, as a non-interactive shell starts a
  // background job.
  bool InterruptIgnored = false;
  // Standard error's pipe or terminal is full from the start, so the
  // program waits at its first write there until the test reads: a stop
  // request cannot end the run before then.
  bool ErrBlocked = false;
};

// One signal set of /proc/PID/status ("SigPnd", "ShdPnd", "SigIgn",
// "SigCgt"), signal N as bit N - 1.
inline std::uint64_t SignalSet(pid_t Pid, const std::string& Field) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with(Field + ":"))
      return std::stoull(Line.substr(Field.size() + 1), nullptr, 16);
  throw std::runtime_error("no " + Field + " for process " + std::to_string(Pid));
}

inline bool Holds(std::uint64_t Set, int Signal) {
  return ((Set >> (Signal - 1)) & 1) != 0;
}

class CliProcess {
public:
  // Program: the path of the program; Arguments without it. Ctrl-C and
  // SIGTERM keep their default meaning however the test itself was started,
  // unless How says otherwise.
  CliProcess(const std::string& Program, const Strings& Arguments, const Setup& How = {}) {
    int OutPipe[2] = {-1, -1};
    if (How.OutFile == nullptr && pipe2(OutPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
    OutFd = OutPipe[0];
    int ErrWrite = -1;
    if (How.OnTerminal) {
      ErrFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (ErrFd < 0 || grantpt(ErrFd) != 0 || unlockpt(ErrFd) != 0)
        throw std::runtime_error("no pseudo-terminal");
      ErrWrite = open(ptsname(ErrFd), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios Mode{};
      tcgetattr(ErrWrite, &Mode);
      cfmakeraw(&Mode);
      tcsetattr(ErrWrite, TCSANOW, &Mode);
      if (How.ErrBlocked)
        ErrFiller = Fill(ErrWrite);
    } else {
      int ErrPipe[2];
      if (pipe2(ErrPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
      ErrFd = ErrPipe[0];
      ErrWrite = ErrPipe[1];
      if (How.ErrBlocked)
        ErrFiller = Fill(ErrWrite);
    }

    Strings Environment;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) {
      const std::string_view Setting(*Entry);
      if (!Setting.starts_with("LANG=") && !Setting.starts_with("LANGUAGE=") &&
          !Setting.starts_with("LC_"))
        Environment.emplace_back(Setting);
    }
    Environment.insert(Environment.end(), How.Locale.begin(), How.Locale.end());

    Strings Argv{Program};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    if (How.OutFile != nullptr)
      posix_spawn_file_actions_addopen(&Actions, 1, How.OutFile, O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrWrite, 2);
    // An ignored signal stays ignored in the program unless reset here, so
    // SIGINT is ignored around the start for InterruptIgnored.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Signals;
    sigemptyset(&Signals);
    posix_spawnattr_setsigmask(&Attributes, &Signals);
    sigaddset(&Signals, SIGTERM);
    if (!How.InterruptIgnored)
      sigaddset(&Signals, SIGINT);
    posix_spawnattr_setsigdefault(&Attributes, &Signals);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    struct sigaction Ignore {};
    Ignore.sa_handler = SIG_IGN;
    struct sigaction Saved {};
    if (How.InterruptIgnored)
      sigaction(SIGINT, &Ignore, &Saved);

    const int Failed = posix_spawn(&Pid, Argv[0].c_str(), &Actions, &Attributes,
                                   Pointers(Argv).data(), Pointers(Environment).data());
    if (How.InterruptIgnored)
      sigaction(SIGINT, &Saved, nullptr);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    if (OutPipe[1] >= 0)
      close(OutPipe[1]);
    close(ErrWrite);
    if (Failed != 0)
      throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Failed));
  }

  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // A failed test must not leave a long search or count running.
  ~CliProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    CloseFd(OutFd);
    CloseFd(ErrFd);
  }

  // Reads the output while it waits until Done() holds; false when the
  // program closed its streams first or Limit passed. Done is asked at
  // least every 10 ms, so it may also look at what the program writes
  // elsewhere.
  bool WaitUntil(const std::function<bool()>& Done, std::chrono::seconds Limit) {
    const auto Deadline = Clock::now() + Limit;
    while (!Done()) {
      if ((OutFd < 0 && ErrFd < 0) || Clock::now() > Deadline)
        return false;
      Pump(std::min(Deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
    return true;
  }

  // Reads until standard error holds Needle.
  bool WaitForErr(std::string_view Needle, std::chrono::seconds Limit) {
    return WaitUntil([&] { return Result.Err.find(Needle) != std::string::npos; }, Limit);
  }

  // The waits for a signal's handling read nothing, so that a program held
  // by ErrBlocked stays at its first write to standard error meanwhile.

  // Until the program catches Signal: its handler is in place.
  bool WaitForHandler(int Signal, std::chrono::seconds Limit) {
    return WaitWithoutReading(Limit, [&] { return Holds(SignalSet(Pid, "SigCgt"), Signal); });
  }

  // Until Signal, once sent, is no longer pending: the program's handler
  // has it (or the program ignored it).
  bool WaitForDelivery(int Signal, std::chrono::seconds Limit) {
    return WaitWithoutReading(Limit, [&] {
      return !Holds(SignalSet(Pid, "SigPnd"), Signal) && !Holds(SignalSet(Pid, "ShdPnd"), Signal);
    });
  }

  pid_t ProcessId() const { return Pid; }
  const std::string& OutSoFar() const { return Result.Out; }
  const std::string& ErrSoFar() const { return Result.Err; }

  void Send(int Signal) { kill(Pid, Signal); }

  // Reads both streams to their end and waits for the exit.
  Outcome Finish(std::chrono::seconds Limit = std::chrono::seconds(120)) {
    const auto Deadline = Clock::now() + Limit;
    while ((OutFd >= 0 || ErrFd >= 0) && Clock::now() < Deadline)
      Pump(Deadline);
    if (OutFd >= 0 || ErrFd >= 0)
      throw std::runtime_error("the program did not end in time");
    int Status = 0;
    waitpid(Pid, &Status, 0);
    Pid = -1;
    Result.Exited = WIFEXITED(Status);
    Result.ExitStatus = Result.Exited ? WEXITSTATUS(Status) : -1;
    Result.Signal = WIFSIGNALED(Status) ? WTERMSIG(Status) : 0;
    return Result;
  }

private:
  template <typename Condition>
  static bool WaitWithoutReading(std::chrono::seconds Limit, Condition Met) {
    const auto Deadline = Clock::now() + Limit;
    while (!Met()) {
      if (Clock::now() > Deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  // Fills the pipe or terminal behind Fd to the last byte; returns how many
  // were written. A terminal may take part of a block, so every write
  // counts what it took; and it moves what it holds on to its reader's side
  // a moment later, which makes room again, so it is full only once a
  // pause has made none.
  static std::size_t Fill(int Fd) {
    const int Flags = fcntl(Fd, F_GETFL);
    fcntl(Fd, F_SETFL, Flags | O_NONBLOCK);
    std::size_t Written = 0;
    const std::string Block(4096, '#');
    for (std::size_t Before = 0;; Before = Written) {
      for (ssize_t Taken; (Taken = write(Fd, Block.data(), Block.size())) > 0;)
        Written += static_cast<std::size_t>(Taken);
      while (write(Fd, Block.data(), 1) == 1)
        ++Written;
      if (isatty(Fd) == 0 || (Written == Before && Before > 0))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    fcntl(Fd, F_SETFL, Flags);
    return Written;
  }

  static std::vector<char*> Pointers(Strings& Texts) {
    std::vector<char*> List;
    for (std::string& Text : Texts)
      List.push_back(Text.data());
    List.push_back(nullptr);
    return List;
  }

  static void CloseFd(int& Fd) {
    if (Fd >= 0)
      close(Fd);
    Fd = -1;
  }

  // One wait for output on whichever stream is still open. A terminal's
  // master side reports EIO once the program has gone: that is its end.
  void Pump(Clock::time_point Until) {
    pollfd Waiting[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Until - Clock::now()).count();
    if (poll(Waiting, 2, static_cast<int>(std::max<long long>(Left, 0))) <= 0)
      return;
    ReadInto(Waiting[0], OutFd, Result.Out);
    ReadInto(Waiting[1], ErrFd, Result.Err);
    // The filler comes first and is not the program's.
    const std::size_t Filler = std::min(ErrFiller, Result.Err.size());
    Result.Err.erase(0, Filler);
    ErrFiller -= Filler;
  }

  static void ReadInto(const pollfd& Waiting, int& Fd, std::string& Text) {
    if (Fd < 0 || Waiting.revents == 0)
      return;
    char Buffer[4096];
    const ssize_t Count = read(Fd, Buffer, sizeof Buffer);
    if (Count > 0)
      Text.append(Buffer, static_cast<std::size_t>(Count));
    else
      CloseFd(Fd);
  }

  pid_t Pid = -1;
  int OutFd = -1;
  int ErrFd = -1;
  std::size_t ErrFiller = 0;
  Outcome Result;
};

inline Strings SplitLines(const std::string& Text) {
  Strings Lines;
  std::istringstream Stream(Text);
  for (std::string Line; std::getline(Stream, Line);)
    Lines.push_back(Line);
  return Lines;
}

// Each argument in single quotes, for the trace of a case.
inline std::string Quoted(const Strings& Arguments) {
  std::string Text;
  for (const std::string& Argument : Arguments)
    Text += " '" + Argument + "'";
  return Text;
}

} // namespace quorvel::test
