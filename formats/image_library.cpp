#include "formats/image_library.h"

namespace moravel {

ImageLibrary &imageLibrary() { return programModuleLibrary<ImageLibrary>(kImageModule, kImageLibraryVersion); }

} // namespace moravel
