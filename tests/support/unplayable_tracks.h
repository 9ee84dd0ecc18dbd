// Tracks no player can play, for the players' failure tables: a file of random bytes
// and an empty one named as sound, an address answered with 404 and one where nothing
// listens.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace velora::testing {

class UnplayableTracks {
 public:
  explicit UnplayableTracks(const std::filesystem::path& dir)
      : noise_file((dir / "noise.wav").string()), empty_file((dir / "empty.wav").string()) {
    std::vector<char> noise(20000);
    std::mt19937 gen(7);
    for (char& c : noise) c = static_cast<char>(gen());
    std::ofstream(noise_file, std::ios::binary).write(noise.data(), noise.size());
    std::ofstream(empty_file, std::ios::binary);
    HttpReply missing;
    missing.status = 404;
    missing.body = "gone";
    server_.Serve("/gone.wav", missing);
    not_found = server_.Url("/gone.wav");
    // A port with nothing listening: a server made and closed.
    HttpServer gone;
    nothing_listening = gone.Url("/tone.wav");
  }

  const std::string noise_file;
  const std::string empty_file;
  std::string not_found;
  std::string nothing_listening;

 private:
  HttpServer server_;
};

}  // namespace velora::testing
