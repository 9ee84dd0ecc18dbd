#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// velora pack and velora unpack: build a saver from a template program and its content,
// and take a packaged saver apart again.
namespace velora::tools {

// velora pack --template PROGRAM (--settings FILE | --pictures FOLDER) --out SAVER
//             [--name NAME] [--zip-all | --plain-all]
int PackCommand(platform::Platform& platform, const std::vector<std::string>& args);

// velora unpack SAVER DIR
int UnpackCommand(platform::Platform& platform, const std::vector<std::string>& args);

}  // namespace velora::tools
