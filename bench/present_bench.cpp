// The cost of putting one full 24-bit frame on the screen, by way of presenting, beside
// the frame-copy floor (a memcpy of the frame). Run on an X display of the frame's size
// (present_compare.sh starts one and alternates the ways in one run):
//   present_bench copy|surface|surface32|texture|texture-software [FRAMES]
// copy: the floor; surface: the window system's Present (the window's own surface);
// surface32: a frame already in the window surface's 32-bit format copied into it and
// put on the screen (what presenting would cost if the core composed in that format);
// texture and texture-software: a streaming 24-bit texture drawn by SDL's default or
// software renderer and presented whole, as the backend used to do.
// Prints the mode, the median wall milliseconds per frame over batches of ten frames,
// and the processor milliseconds per frame of this process.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/sdl_session.h"
#include "platform/posix/sdl_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A frame with something in every pixel (a gradient), rows padded to four bytes.
void Paint(std::uint8_t* data, int width, int height, std::ptrdiff_t stride) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = data + y * stride;
    for (int x = 0; x < width; ++x, p += 3) {
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
    }
  }
}

void Pump() {
  const auto until = Clock::now() + std::chrono::milliseconds(300);
  SDL_Event e;
  while (Clock::now() < until) {
    while (SDL_PollEvent(&e)) {
    }
    SDL_Delay(10);
  }
}

template <typename Step>
void Measure(const char* mode, int frames, Step&& step) {
  for (int i = 0; i < 10; ++i) step();  // warm-up: buffers made, pages touched
  std::vector<double> batches;
  const double cpu_start = CpuSeconds();
  for (int done = 0; done < frames; done += 10) {
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) step();
    batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                      10);
  }
  const double cpu = (CpuSeconds() - cpu_start) * 1000 / static_cast<double>(batches.size() * 10);
  std::sort(batches.begin(), batches.end());
  std::printf("%s %.3f %.3f\n", mode, batches[batches.size() / 2], cpu);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int frames = std::max(10, argc > 2 ? std::atoi(argv[2]) : 200);
  if (mode != "copy" && mode != "surface" && mode != "surface32" && mode != "texture" &&
      mode != "texture-software") {
    std::fprintf(stderr,
                 "usage: present_bench copy|surface|surface32|texture|texture-software [FRAMES]\n");
    return 2;
  }
  using namespace velora::platform;
  auto session = std::make_shared<posix::SdlSession>();
  auto windows = posix::CreateSdlWindowSystem(session);
  const auto monitors = windows->Monitors();
  if (monitors.empty()) {
    std::fprintf(stderr, "present_bench: no display\n");
    return 1;
  }
  const PixelRect screen = monitors[0].bounds;
  const int width = screen.right - screen.left;
  const int height = screen.bottom - screen.top;
  const std::ptrdiff_t stride = (static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t{3};

  if (mode == "copy") {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
    std::vector<std::uint8_t> copy(frame.size());
    Paint(frame.data(), width, height, stride);
    Measure("copy", frames, [&] {
      std::memcpy(copy.data(), frame.data(), frame.size());
      frame[0] ^= copy[frame.size() / 2];  // keeps the copy from being optimised away
    });
    return 0;
  }
  if (mode == "surface") {
    auto window = windows->CreateTopWindow(screen);
    if (!window) return 1;
    window->Show();
    Pump();
    const SurfaceView s = window->Surface();
    Paint(s.data, s.width, s.height, s.stride);
    Measure("surface", frames, [&] { window->Present(nullptr); });
    return 0;
  }
  if (mode == "surface32") {
    SDL_Window* window = SDL_CreateWindow("", screen.left, screen.top, width, height,
                                          SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) return 1;
    const std::size_t bytes = static_cast<std::size_t>(surface->pitch) * surface->h;
    std::vector<std::uint8_t> frame(bytes, 0x80);
    Pump();
    Measure("surface32", frames, [&] {
      std::memcpy(surface->pixels, frame.data(), bytes);
      SDL_UpdateWindowSurface(window);
    });
    SDL_DestroyWindow(window);
    return 0;
  }
  // The texture path, as a window with a renderer draws a 24-bit frame.
  SDL_Window* window = SDL_CreateWindow("", screen.left, screen.top, width, height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP);
  SDL_Renderer* renderer = SDL_CreateRenderer(
      window, -1, mode == "texture-software" ? SDL_RENDERER_SOFTWARE : 0);
  if (!renderer) return 1;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  std::fprintf(stderr, "renderer: %s\n", info.name);
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(stride * height));
  Paint(frame.data(), width, height, stride);
  Pump();
  Measure(mode.c_str(), frames, [&] {
    SDL_UpdateTexture(texture, nullptr, frame.data(), static_cast<int>(stride));
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  });
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return 0;
}
