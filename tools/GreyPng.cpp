// Greyscale PNG files through libpng's simplified interface.
#include "tools/GreyPng.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "tools/OutputFile.h"

namespace zorozo::tools {

// Both functions handle 8-bit grey pixels, one byte each, row after row without padding, and
// report failure as false with a text in error. Writing goes through an OutputFile that is
// committed only after libpng succeeds; reading lets libpng open the path itself.
bool writeGreyPng(const std::string& path,
                  int width,
                  int height,
                  const std::vector<unsigned char>& pixels,
                  std::string& error) {
  // The sign tests come first, so no negative size reaches the unsigned product, and widening
  // before multiplying avoids int overflow. A 3 by 2 picture needs exactly 6 bytes.
  if (width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    error = "the picture has no pixels";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  // Through a stream of our own: libpng's own file writer removes its path when a write fails,
  // whatever the path is (a device node included).
  OutputFile out;
  std::FILE* stream = out.open(path, error) ? out.stream() : nullptr;
  if (stream == nullptr) {
    if (error.empty()) error = "no stream for the file";
    return false;
  }
  const int ok = png_image_write_to_stdio(&image, stream, 0, pixels.data(), width, nullptr);
  if (ok == 0) error = image.message;
  png_image_free(&image);
  return ok != 0 && out.commit(error);
}

bool readGreyPng(const std::string& path,
                 int& width,
                 int& height,
                 std::vector<unsigned char>& pixels,
                 std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  // Replaces the format found in the file, so libpng converts to grey; PNG_IMAGE_SIZE below
  // depends on it.
  image.format = PNG_FORMAT_GRAY;
  pixels.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    error = image.message;
    png_image_free(&image);
    return false;
  }
  // Set only on success, whereas a failed finish has already resized pixels.
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return true;
}

}  // namespace zorozo::tools
