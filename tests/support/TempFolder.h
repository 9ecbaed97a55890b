// A folder of a test's own under the system's temporary folder, made with
// mkdtemp (so no other process can have made or linked it first) and
// removed with everything in it when the test ends; and whole files read
// and written as bytes.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace quorvel::test {

class TempFolder {
public:
  explicit TempFolder(const std::string& Prefix = "quorvel") {
    std::string Template = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
    if (mkdtemp(Template.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed for " + Template);
    Folder = Template;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code Ignored; // a destructor must not throw; the folder is the system's to clean
    std::filesystem::remove_all(Folder, Ignored);
  }

  const std::filesystem::path& Path() const { return Folder; }
  // The path of Name inside the folder.
  std::string PathOf(const std::string& Name) const { return (Folder / Name).string(); }

private:
  std::filesystem::path Folder;
};

inline std::string ReadText(const std::filesystem::path& Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(Stream), {});
}

inline void WriteText(const std::filesystem::path& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

} // namespace quorvel::test
