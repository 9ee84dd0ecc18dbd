// velora pack and velora unpack: build a saver from a template program and its content,
// and take a packaged saver apart again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velora::tools {

// `s` as it can be shown in a message line: bytes that are not UTF-8 and control
// characters as \xNN, and a long text cut with the count of bytes left out.
std::string Printable(std::string_view s);

// What `path` is when it is no regular file (following symbolic links), as the end of a
// sentence: "does not exist", "is a folder", "is a character device", ...; nullopt for a
// regular file.
std::optional<std::string> NotARegularFile(const std::string& path);

// Where a media entry of the settings lies on this disk as written: relative to the
// settings folder `settings_dir` (with its delimiter) unless absolute. On a system that
// writes "/", "\\" separates folders too (the entry may come from Windows), and "~/" is
// the home folder where the system says so.
std::string WrittenSourcePath(std::string_view written, const std::string& settings_dir,
                              const platform::Conventions& conventions);

// velora pack --template PROGRAM (--settings FILE | --pictures FOLDER) --out SAVER
//             [--name NAME] [--zip-all | --plain-all] [--keep-unshowable]
//             [--decoder LIBRARY] [--no-subfolders]
//             [--captions date|folder|file|date-folder] [--caption-outline none|shadow|outline]
int PackCommand(platform::Platform& platform, const std::vector<std::string>& args);

// velora unpack SAVER DIR [--force]
int UnpackCommand(platform::Platform& platform, const std::vector<std::string>& args);

}  // namespace velora::tools
