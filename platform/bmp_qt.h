#pragma once

// Bitmap files for Qt images, through the plain codec in bmp_codec.h.

#include <QImage>
#include <QString>

namespace moravel {

// Reads a bitmap file (a path or a ":/..." resource) into a Format_RGB32
// image. Throws BmpError when the file cannot be read or is not a bitmap
// that decodeBmp understands.
QImage loadBmp(const QString &path);

// Writes the image as a 24-bit bitmap file. The file appears complete or not
// at all: the data goes to a temporary file beside it, which replaces the
// target only once everything is written, so a failed save leaves an
// existing file as it was. Throws EFCreateError with the native file name
// when the file cannot be created or written, BmpError when the image is
// larger than a bitmap may be.
void saveBmpFile(const QImage &image, const QString &fileName);

} // namespace moravel
