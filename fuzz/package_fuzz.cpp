// The package at the end of a program file: the input is appended to a small program
// image, the tail block is looked for and its archive unpacked, and every stored piece the
// unpacked settings name is extracted; the package folder is emptied afterwards.
// The scratch folders are made once: making and removing folders for every input cost more
// than the reader itself.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "fuzz_files.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "platform/headless/headless_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velora;
  static const std::string root = fuzz::FreshScratchFolder("package");
  static const std::string temp = fuzz::FreshScratchFolder("package/tmp");
  static platform::Platform platform = [] {
    platform::Platform p = platform::headless::CreateHeadlessPlatform();
    auto& system = static_cast<platform::headless::HeadlessSystem&>(*p.system);
    system.set_temp_folder(temp);
    system.set_system_folder(root + "system");
    return p;
  }();

  std::string program_bytes = "MZ a program image";
  program_bytes.append(reinterpret_cast<const char*>(data), size);
  const std::string program = fuzz::WriteScratch(
      "package/velora.scr", reinterpret_cast<const std::uint8_t*>(program_bytes.data()),
      program_bytes.size());

  host::SaverContext context(platform);
  context.arguments = {program};
  context.paths.ProgramFolder = root;
  context.paths.InstallFolder = root + "install" + context.conventions().path_delimiter;
  host::PreparePackageFolder(context);
  host::FindAndUnpackPackage(context);
  if (context.run.PackageFound) {
    context.store.LoadFile(context.paths.SettingsFile);
    int pieces = 0;
    for (const std::string& key : context.store.SectionKeys("zippos")) {
      if (key.size() < 3 || key.compare(key.size() - 2, 2, "_1") != 0) continue;
      if (++pieces > 16) break;
      // As the show fetches a picture: into the package folder under a plain name.
      std::string entry = "piece" + std::to_string(pieces);
      (void)host::FetchPackagedFile(context, entry, key.substr(0, key.size() - 2));
    }
  }
  host::EmptyPackageFolder(context);
  // Whatever the emptying leaves besides the empty "tmp" folder must not reach the next
  // input (the folders stay, so the next input makes none).
  const std::filesystem::path package = context.paths.PackageFolder;
  std::error_code ec;
  if (std::distance(std::filesystem::directory_iterator(package, ec), {}) > 1 ||
      !std::filesystem::is_empty(package / "tmp", ec)) {
    fuzz::EmptyFolder(temp);
  }
  return 0;
}
