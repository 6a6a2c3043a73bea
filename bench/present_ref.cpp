// The reference of idle_cpu.sh: a plain SDL2 program that shows an 800 x 600 R5G6B5 picture the
// way a simple SDL2 game does, uploading the whole frame to a streaming texture and presenting it
// every 16 ms, with the renderer the game's window uses. It runs until its window is closed or
// it is killed.
//   present_ref [title]
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  constexpr int kW = 800, kH = 600;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow(argc > 1 ? argv[1] : "present_ref", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, kW, kH, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (window && !renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, kW, kH) : nullptr;
  if (!texture) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  // A fixed picture: a ramp, so the frame is not one colour.
  std::vector<std::uint16_t> frame(static_cast<std::size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) frame[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint16_t>(x * 31 + y);
  }
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) return 0;
    }
    SDL_UpdateTexture(texture, nullptr, frame.data(), kW * 2);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    SDL_Delay(16);
  }
}
