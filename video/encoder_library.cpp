/*
 * Gets the encoder library from the module loader and turns a loading failure into a
 * PictureWriteError.
 */
#include "video/encoder_library.h"

#include "formats/picture_writer.h"

namespace moravel::video {

EncoderLibrary &encoderLibrary()
{
    try {
        return programModuleLibrary<EncoderLibrary>(kEncoderModule, kEncoderLibraryVersion);
    } catch (const ProgramModuleError &error) {
        throw PictureWriteError(error.what());
    }
}

} // namespace moravel::video
