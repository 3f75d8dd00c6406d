// A module with the image library's entry point that answers for no
// version of ours: what a module left from another Moravel looks like.

#include "formats/image_library.h"

extern "C" moravel::ImageLibrary *moravel_image_library(int) { return nullptr; }
