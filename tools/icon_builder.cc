// Draws Trackwell's icon and writes it as a Windows .ico file: a rounded
// square in the page's blue-to-teal brand gradient holding five white bars
// of a sound level meter, the artist's track. The drawing is a few shapes
// on a 256-unit square, sampled 8 x 8 times per pixel at each size, so the
// small sizes stay sharp without hand-drawn pixels.
//
//   icon_builder OUTPUT.ico

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Colour {
  double r, g, b;
};

// The page's --blue and --teal.
constexpr Colour kBlue{0x25, 0x7b, 0xd4};
constexpr Colour kTeal{0x08, 0xb7, 0xb6};
constexpr Colour kWhite{0xff, 0xff, 0xff};

constexpr double kCanvas = 256;
// The tile, with a margin Windows expects around an application icon.
constexpr double kTileInset = 8;
constexpr double kTileRadius = 54;

// The bars, left to right: centre x and half the height, in canvas units,
// all standing on the same middle line as a level meter does.
struct Bar {
  double x, halfHeight;
};
constexpr std::array<Bar, 5> kBars = {{{68, 34}, {98, 62}, {128, 86}, {158, 54}, {188, 28}}};
constexpr double kBarHalfWidth = 11;

// Sizes Windows picks from for the taskbar, the Start menu, shortcuts and
// Explorer's views; it scales the largest for anything bigger.
constexpr std::array<int, 8> kSizes = {16, 20, 24, 32, 40, 48, 64, 128};
constexpr int kSamples = 8;

bool insideRoundedSquare(double x, double y) {
  const double lo = kTileInset + kTileRadius;
  const double hi = kCanvas - kTileInset - kTileRadius;
  const double dx = std::max({lo - x, 0.0, x - hi});
  const double dy = std::max({lo - y, 0.0, y - hi});
  if (x < kTileInset || x > kCanvas - kTileInset || y < kTileInset || y > kCanvas - kTileInset) return false;
  return dx * dx + dy * dy <= kTileRadius * kTileRadius;
}

// A vertical capsule: a bar with round ends.
bool insideBar(const Bar& bar, double x, double y) {
  const double centre = kCanvas / 2;
  const double top = centre - bar.halfHeight + kBarHalfWidth;
  const double bottom = centre + bar.halfHeight - kBarHalfWidth;
  const double nearestY = std::clamp(y, top, bottom);
  const double dx = x - bar.x;
  const double dy = y - nearestY;
  return dx * dx + dy * dy <= kBarHalfWidth * kBarHalfWidth;
}

// Blue at the top left to teal at the bottom right, as the page's 135°
// gradient runs.
Colour tileColour(double x, double y) {
  const double t = std::clamp((x + y) / (2 * kCanvas), 0.0, 1.0);
  return {kBlue.r + (kTeal.r - kBlue.r) * t, kBlue.g + (kTeal.g - kBlue.g) * t,
          kBlue.b + (kTeal.b - kBlue.b) * t};
}

// Premultiplied colour and coverage of one canvas point.
std::array<double, 4> sample(double x, double y) {
  if (!insideRoundedSquare(x, y)) return {0, 0, 0, 0};
  for (const Bar& bar : kBars) {
    if (insideBar(bar, x, y)) return {kWhite.r, kWhite.g, kWhite.b, 1};
  }
  const Colour c = tileColour(x, y);
  return {c.r, c.g, c.b, 1};
}

// Rows bottom-up, each pixel blue, green, red, alpha, as an icon's bitmap
// stores them.
std::vector<std::uint8_t> render(int size) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  const double scale = kCanvas / size;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      std::array<double, 4> sum{};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (px + (sx + 0.5) / kSamples) * scale;
          const double y = (py + (sy + 0.5) / kSamples) * scale;
          const auto s = sample(x, y);
          for (int i = 0; i < 3; ++i) sum[i] += s[i] * s[3];
          sum[3] += s[3];
        }
      }
      const double count = kSamples * kSamples;
      const double alpha = sum[3] / count;
      const std::size_t at = (static_cast<std::size_t>(size - 1 - py) * size + px) * 4;
      auto channel = [&](int i) {
        // Back from premultiplied: the edge keeps the shape's colour.
        const double value = sum[3] > 0 ? sum[i] / sum[3] : 0;
        return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
      };
      pixels[at + 0] = channel(2);
      pixels[at + 1] = channel(1);
      pixels[at + 2] = channel(0);
      pixels[at + 3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
    }
  }
  return pixels;
}

void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// One image of the icon: a BITMAPINFOHEADER whose height counts the colour
// rows and the mask's, the 32-bit pixels, then the 1-bit mask (all clear:
// the alpha channel decides).
std::vector<std::uint8_t> iconImage(int size) {
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(size));
  put32(out, static_cast<std::uint32_t>(size * 2));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  const std::size_t maskRow = ((static_cast<std::size_t>(size) + 31) / 32) * 4;
  const std::size_t pixelBytes = static_cast<std::size_t>(size) * size * 4;
  put32(out, static_cast<std::uint32_t>(pixelBytes + maskRow * size));
  for (int i = 0; i < 4; ++i) put32(out, 0);
  const auto pixels = render(size);
  out.insert(out.end(), pixels.begin(), pixels.end());
  out.insert(out.end(), maskRow * size, 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: icon_builder OUTPUT.ico\n");
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : kSizes) images.push_back(iconImage(size));

  std::vector<std::uint8_t> file;
  put16(file, 0);
  put16(file, 1);  // an icon, not a cursor
  put16(file, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kSizes[i];
    file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
    file.push_back(0);  // no palette
    file.push_back(0);
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());

  // Written beside the target and renamed, so a failed run leaves no half icon.
  const std::string target = argv[1];
  const std::string temporary = target + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot rename to %s\n", temporary.c_str(), target.c_str());
    return 1;
  }
  return 0;
}
