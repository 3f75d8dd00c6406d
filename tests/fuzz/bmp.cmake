# The bitmap reader on arbitrary bytes.
moravel_add_fuzzer(bmp_decode ${CMAKE_CURRENT_SOURCE_DIR}/bmp_decode.cpp moravel_formats)
