// The one kind of error a run raises: its message is exactly the text the
// user sees, so front ends show what() and add nothing but the full stop.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

class Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A count that its memory budget cannot hold, or that ran out of memory:
// front ends that map errors to kinds (Python's MemoryError) tell it apart.
class MemoryBudgetError : public Error {
public:
  using Error::Error;
};

// A count ended by its stop request before it had a result.
class CountStopped : public Error {
public:
  using Error::Error;
};

// The message as an error box shows it: a full stop is added when the
// message is not empty and its last character sorts above '.', so none is
// added after ".", "!", ")" or a blank.
inline std::string WithFullStop(const std::string& Message) {
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
    return Message + ".";
  return Message;
}

} // namespace quorvel
