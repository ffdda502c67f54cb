// Writes an 8-bit greyscale image (rows from the top, 0 black, 255 white) as a PNG file, and reads
// any PNG file as one, through libpng.
#pragma once
#include <string>
#include <vector>

namespace zorozo::tools {

// pixels holds width * height bytes, row after row. False with libpng's reason in `error`.
bool writeGreyPng(const std::string& path,
                  int width,
                  int height,
                  const std::vector<unsigned char>& pixels,
                  std::string& error);

// Reads the PNG file at path converted to 8-bit grey (libpng's conversion of colour and alpha),
// width * height bytes row after row. False with libpng's reason in `error`.
bool readGreyPng(const std::string& path,
                 int& width,
                 int& height,
                 std::vector<unsigned char>& pixels,
                 std::string& error);

}  // namespace zorozo::tools
