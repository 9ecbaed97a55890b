// One quorvel-cli process for the sequence mode's end-to-end tests, started
// as a user or a script would start it: standard output and standard error
// captured (standard error on a pseudo-terminal when asked), signals sent
// from outside, exit status or ending signal read back.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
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
  std::string Out;
  std::string Err;
};

class CliProcess {
public:
  // Program: the path of quorvel-cli; Arguments without it. The locale is
  // C, and Ctrl-C and SIGTERM keep their default meaning however the test
  // itself was started.
  CliProcess(const std::string& Program, const Strings& Arguments, bool OnTerminal = false) {
    int OutPipe[2];
    if (pipe2(OutPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe2 failed");
    OutFd = OutPipe[0];
    int ErrWrite = -1;
    if (OnTerminal) {
      ErrFd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (ErrFd < 0 || grantpt(ErrFd) != 0 || unlockpt(ErrFd) != 0)
        throw std::runtime_error("no pseudo-terminal");
      ErrWrite = open(ptsname(ErrFd), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios Mode{};
      tcgetattr(ErrWrite, &Mode);
      cfmakeraw(&Mode);
      tcsetattr(ErrWrite, TCSANOW, &Mode);
    } else {
      int ErrPipe[2];
      if (pipe2(ErrPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
      ErrFd = ErrPipe[0];
      ErrWrite = ErrPipe[1];
    }

    Strings Environment;
    for (char** Entry = environ; *Entry != nullptr; ++Entry) {
      const std::string_view Setting(*Entry);
      if (!Setting.starts_with("LANG=") && !Setting.starts_with("LANGUAGE=") &&
          !Setting.starts_with("LC_"))
        Environment.emplace_back(Setting);
    }
    Environment.emplace_back("LC_ALL=C");
    Strings Argv{Program};
    Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrWrite, 2);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Signals;
    sigemptyset(&Signals);
    posix_spawnattr_setsigmask(&Attributes, &Signals);
    sigaddset(&Signals, SIGINT);
    sigaddset(&Signals, SIGTERM);
    posix_spawnattr_setsigdefault(&Attributes, &Signals);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int Failed = posix_spawn(&Pid, Argv[0].c_str(), &Actions, &Attributes,
                                   Pointers(Argv).data(), Pointers(Environment).data());
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    close(OutPipe[1]);
    close(ErrWrite);
    if (Failed != 0)
      throw std::runtime_error("cannot start " + Program + ": " + std::strerror(Failed));
  }

  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  // A failed test must not leave a long count running.
  ~CliProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    CloseFd(OutFd);
    CloseFd(ErrFd);
  }

  // Reads the output while it waits until Done() holds; false when the
  // program closed its streams first or Limit passed.
  bool WaitUntil(const std::function<bool()>& Done, std::chrono::seconds Limit) {
    const auto Deadline = Clock::now() + Limit;
    while (!Done()) {
      if ((OutFd < 0 && ErrFd < 0) || Clock::now() > Deadline)
        return false;
      Pump(std::min(Deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
    return true;
  }

  const std::string& OutSoFar() const { return Result.Out; }

  void Signal(int Number) { kill(Pid, Number); }

  // Reads both streams to their end and waits for the exit.
  Outcome Finish(std::chrono::seconds Limit = std::chrono::seconds(300)) {
    const auto Deadline = Clock::now() + Limit;
    while ((OutFd >= 0 || ErrFd >= 0) && Clock::now() < Deadline)
      Pump(Deadline);
    if (OutFd >= 0 || ErrFd >= 0)
      throw std::runtime_error("quorvel-cli did not end in time");
    int Status = 0;
    waitpid(Pid, &Status, 0);
    Pid = -1;
    Result.Exited = WIFEXITED(Status);
    Result.ExitStatus = Result.Exited ? WEXITSTATUS(Status) : -1;
    return Result;
  }

private:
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
  Outcome Result;
};

} // namespace quorvel::test
